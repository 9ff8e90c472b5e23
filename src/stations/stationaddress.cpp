/*
 * Tests an address step by step; the first test that fails decides the message. Both public
 * functions share these tests and differ only in whether a file address may pass.
 */
#include "stationaddress.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("StationAddress", text); }

QString shortened(const QString& address)
{
    return address.size() > 60 ? address.left(57) + "..." : address;
}

QString problem(const QString& address, bool localFileAllowed)
{
    if (address.size() > maxAddressLength)
        return tr("The address is longer than %1 characters.").arg(maxAddressLength);
    // Comes before the scheme and server tests, so that two addresses on one line get the advice
    // about lines.
    if (address.contains(QRegularExpression("\\s")))
        return tr("\"%1\" holds a space: put one address per line.").arg(shortened(address));
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (localFileAllowed && scheme == "file")
        return url.isValid() && !url.path().isEmpty() ? QString() : tr("\"%1\" names no file.").arg(shortened(address));
    if (scheme != "http" && scheme != "https")
        return tr("\"%1\" is not an http or https address.").arg(shortened(address));
    if (!url.isValid() || url.host().isEmpty())
        return tr("\"%1\" names no server.").arg(shortened(address));
    return QString();
}

}  // namespace

QString streamAddressProblem(const QString& address) { return problem(address, false); }

QString playlistAddressProblem(const QString& address) { return problem(address, true); }
