// A cap on what a server may send us. The network access manager keeps a whole answer in memory,
// so a server that sends without end would otherwise grow the player without end; a server
// that never answers would leave the request open for the whole run.
#pragma once

#include <QtGlobal>

class QNetworkReply;
class QNetworkRequest;

// Aborts the reply (it then finishes with an error) once more than maxBytes arrive or are
// announced.
void limitReplySize(QNetworkReply* reply, qint64 maxBytes);

// Gives up on a transfer that stays silent for this long.
void limitReplyTime(QNetworkRequest& request);
