/*
 * Checks and formats a station's web address.
 */
#include "weblink.h"

bool isOpenableWebLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

QString webLinkHtml(const QString& address)
{
    const QString text = address.trimmed();
    const QUrl url(text, QUrl::StrictMode);
    if (!isOpenableWebLink(url))
        return text.toHtmlEscaped();
    // Both texts go into one arg() call; with chained calls a "%2F" in the address would be taken
    // for the marker %2.
    return QString("<a href=\"%1\">%2</a>").arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}
