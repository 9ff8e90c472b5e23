// The station's web site as the window shows it. The address comes from the server (icy-url),
// so it is escaped, and only an http or https address becomes a link.
#pragma once

#include <QString>
#include <QUrl>

// Rich text for the address: a link to it when it is http or https, else the escaped text alone.
QString webLinkHtml(const QString& address);

// Whether a link the user clicked may be handed to the desktop: http and https with a host only.
bool isOpenableWebLink(const QUrl& url);
