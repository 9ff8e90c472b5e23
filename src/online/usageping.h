// The usage ping's side of the conversation with the maker's server, without the window: the
// address with the installation identifier and the platform in its query, and the request.
// The answer is not read.
#pragma once

#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace UsagePing {

// server (+ "/ping/ping.php" when it has no path) + "?ID=" + uid + "&PLATFORM=" + the platform;
// "" when no server is set.
// The identifier is percent-encoded: whatever the settings store holds stays the ID's value
// and cannot add a parameter, end the query or break the request line.
QString url(const QString& server, const QString& uid);

// Sends one ping to pingUrl; the manager's finished() brings the answer.
QNetworkReply* send(QNetworkAccessManager* manager, const QString& pingUrl);

QString userAgent();

}  // namespace UsagePing
