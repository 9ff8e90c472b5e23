// Which typed addresses the editor may store: only what the player can open. A stream is an
// http or https address with a server; a playlist may also be a local file. Each check returns
// what is wrong in words for the user, or an empty text when the address is fine.
#pragma once

#include <QString>

// Longer than any real station's address, far shorter than text pasted by mistake.
constexpr int maxAddressLength = 4096;

QString streamAddressProblem(const QString& address);
QString playlistAddressProblem(const QString& address);
