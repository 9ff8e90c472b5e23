// The station's web site as the window shows it. The address comes from the server (icy-url),
// so it is escaped, and only an http or https address becomes a link.
#pragma once

#include <QString>
#include <QUrl>

// Whether a link the user clicked may be handed to the desktop: http and https with a host only.
inline bool isOpenableWebLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

// Rich text for the address: a link to it when it is http or https, else the escaped text alone.
inline QString webLinkHtml(const QString& address)
{
    const QString text = address.trimmed();
    const QUrl url(text, QUrl::StrictMode);
    if (!isOpenableWebLink(url))
        return text.toHtmlEscaped();
    return QString("<a href=\"%1\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}
