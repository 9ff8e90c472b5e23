#include "windowdrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <limits>

namespace {
// dragPosition while the window system moves the window: the move events are none of ours then.
const QPoint systemMove(std::numeric_limits<int>::min(), std::numeric_limits<int>::min());
}  // namespace

void windowDragPress(QWidget* window, QMouseEvent* event, QPoint& dragPosition)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // The window system's own move also works where a program may not place its windows
    // (Wayland) and lets the desktop snap and tile; an X server without a window manager, or
    // one that does not offer the move, leaves it to the old way.
    QWindow* handle = window->window()->windowHandle();
    if (handle && handle->startSystemMove()) {
        dragPosition = systemMove;
        return;
    }
    dragPosition = event->globalPos() - window->frameGeometry().topLeft();
}

void windowDragMove(QWidget* window, QMouseEvent* event, const QPoint& dragPosition)
{
    if ((event->buttons() & Qt::LeftButton) && dragPosition != systemMove) {
        window->move(event->globalPos() - dragPosition);
        event->accept();
    }
}

WindowDragger::WindowDragger(QWidget* window) : QObject(window), window(window) { window->installEventFilter(this); }

bool WindowDragger::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        windowDragPress(window, mouse, dragPosition);
        return mouse->isAccepted();
    }
    if (watched == window && event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        mouse->ignore();
        windowDragMove(window, mouse, dragPosition);
        return mouse->isAccepted();
    }
    return QObject::eventFilter(watched, event);
}
