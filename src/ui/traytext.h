// Text from the network in the tray's own widgets. Qt's tooltip and balloon read a text that
// looks like markup as markup, so a station's title could show links and formatting of its
// server's choosing there; such a text is handed over as markup that shows it literally.
#pragma once

#include <QString>

// `text` itself when Qt would show it as plain text anyway, else markup that shows exactly it.
QString trayPlainText(const QString& text);
