// The version check's side of the conversation with the maker's server, without the window:
// the request, the reading of the answer, and the number a version text stands for.
// What the server sends is only compared and shown: never run, never used as a path.
#pragma once

#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace VersionCheck {

// The version file: server itself when it names a path, else the default file on it ("" when no
// server is set).
QString fileUrl(const QString& server);

// Sends the request for the version file; the manager's finished() brings the answer.
QNetworkReply* send(QNetworkAccessManager* manager, const QString& server);

// The answer as text: UTF-8 up to the first NUL byte; "" for an error, a server error status or
// an answer too large to be a version.
QString replyText(QNetworkReply* reply);

// The version read as one number: the text without its dots, decimal; 0 when that is no number.
// So 2.0.6 is 206 and 2.1 is 21: the digits are compared, not the parts.
int number(const QString& version);

QString userAgent();

}  // namespace VersionCheck
