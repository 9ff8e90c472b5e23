/*
 * Moves a window by keeping the cursor's offset from the frame's corner constant.
 */
#include "windowdrag.h"

#include <QMouseEvent>
#include <QWidget>

void windowDragPress(QWidget* window, QMouseEvent* event, QPoint& dragPosition)
{
    if (event->button() == Qt::LeftButton) {
        // Cursor at 500,300 and frame at 400,250 give 100,50; moving to 520,300 then puts the
        // frame at 420,250.
        dragPosition = event->globalPos() - window->frameGeometry().topLeft();
        event->accept();
    } else {
        event->ignore();
    }
}

void windowDragMove(QWidget* window, QMouseEvent* event, const QPoint& dragPosition)
{
    if (event->buttons() & Qt::LeftButton) {
        window->move(event->globalPos() - dragPosition);
        event->accept();
    }
}
