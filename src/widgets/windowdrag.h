// Frameless-looking windows and dialogs are moved by dragging their body. The window system moves
// them where it can (QWindow::startSystemMove); elsewhere each window keeps its own dragPosition
// (cursor offset from the frame's top-left corner) and forwards its mouse events here.
#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

// A left-button press hands the move to the window system, or else remembers where in the window
// the cursor is; other buttons are ignored.
void windowDragPress(QWidget* window, QMouseEvent* event, QPoint& dragPosition);

// While the left button is held, the window follows the cursor (unless the window system moves it).
void windowDragMove(QWidget* window, QMouseEvent* event, const QPoint& dragPosition);
