/*
 * Puts one event filter on each given button, which turns a plain Return or Enter press into
 * click() and swallows it; other events go on to the button.
 */
#include "returnclicks.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace {

class ReturnClicks : public QObject {
public:
    // The button is also the parent, so the filter is deleted with it.
    explicit ReturnClicks(QAbstractButton* button) : QObject(button), button(button) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Keypad Enter carries KeypadModifier, so that one is masked out; Ctrl+Return still falls
        // through.
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) || !button->isEnabled())
            return false;
        button->click();
        return true;
    }

private:
    QAbstractButton* button;
};

}  // namespace

void clickOnReturn(const QList<QAbstractButton*>& buttons)
{
    for (QAbstractButton* button : buttons)
        button->installEventFilter(new ReturnClicks(button));
}
