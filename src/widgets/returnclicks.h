// Enter and Return click a focused push button, as Space does. Outside a dialog Qt gives those
// keys no meaning on a button, and a window-wide Space key (play/stop in the main window) takes
// Space before the button sees it; without this a button such as Rec cannot be pressed from the
// keyboard at all.
#pragma once

#include <QList>

class QAbstractButton;

void clickOnReturn(const QList<QAbstractButton*>& buttons);
