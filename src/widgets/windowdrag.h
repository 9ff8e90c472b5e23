// Frameless-looking windows and dialogs are moved by dragging their body. The window system moves
// them where it can (QWindow::startSystemMove); elsewhere each window keeps its own dragPosition
// (cursor offset from the frame's top-left corner) and forwards its mouse events here.
#pragma once

#include <QObject>
#include <QPoint>

class QMouseEvent;
class QWidget;

// A left-button press hands the move to the window system, or else remembers where in the window
// the cursor is; other buttons are ignored.
void windowDragPress(QWidget* window, QMouseEvent* event, QPoint& dragPosition);

// While the left button is held, the window follows the cursor (unless the window system moves it).
void windowDragMove(QWidget* window, QMouseEvent* event, const QPoint& dragPosition);

// The same for a window that forwards nothing itself: made with the window as parent, it watches
// the window's own mouse presses and moves (those its children leave to it) and drags it.
class WindowDragger : public QObject {
    Q_OBJECT
public:
    explicit WindowDragger(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window;
    QPoint dragPosition;
};
