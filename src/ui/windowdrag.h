// Frameless-looking windows and dialogs are moved by dragging their body. Each window keeps its own
// dragPosition (cursor offset from the frame's top-left corner) and forwards its mouse events here.
#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

// A left-button press remembers where in the window the cursor is; other buttons are ignored.
void windowDragPress(QWidget* window, QMouseEvent* event, QPoint& dragPosition);

// While the left button is held, the window follows the cursor.
void windowDragMove(QWidget* window, QMouseEvent* event, const QPoint& dragPosition);
