#include "traytext.h"

#include <QTextDocument>

QString trayPlainText(const QString& text)
{
    // The same test the tooltip and the balloon's labels apply; a plain title stays as it is.
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
