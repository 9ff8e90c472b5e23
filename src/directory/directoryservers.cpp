/*
 * Turns one well-known name into a shuffled list of https base addresses. find() answers from
 * known or configured servers if it can; otherwise addressesFound() starts a reverse lookup per
 * address, nameFound() collects the accepted names in found_, and finishIfComplete() publishes
 * them after the last answer. servers_ receives a discovery's result only when it is complete.
 */
#include "directoryservers.h"

#include <QDebug>
#include <QHostAddress>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>

const char* const DirectoryServers::roundRobinName = "all.api.radio-browser.info";

bool DirectoryServers::isDirectoryServerName(const QString& name)
{
    const QString rr = QString::fromLatin1(roundRobinName);
    const QString domain = rr.mid(rr.indexOf('.'));  // ".api.radio-browser.info"
    const QString host = name.toLower();
    static const QRegularExpression hostName("^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$");
    return host.endsWith(domain) && host.size() > domain.size() && hostName.match(host).hasMatch();
}

DirectoryServers::DirectoryServers(const QString& configuredBase, QObject* parent)
    : QObject(parent), configuredBase_(configuredBase)
{
}

void DirectoryServers::find()
{
    // Here `ready` is emitted before find() returns, so receivers must be connected before the
    // call.
    if (!servers_.isEmpty()) {
        emit ready(servers_);
        return;
    }
    if (!configuredBase_.isEmpty()) {
        servers_ = QStringList{configuredBase_};
        emit ready(servers_);
        return;
    }
    // The signal of the running discovery answers this call too.
    if (running_)
        return;
    running_ = true;
    found_.clear();
    pendingNames_ = 0;
    QHostInfo::lookupHost(roundRobinName, this, [this](const QHostInfo& info) { addressesFound(info); });
}

void DirectoryServers::forget()
{
    if (configuredBase_.isEmpty() && !running_)
        servers_.clear();
}

void DirectoryServers::addressesFound(const QHostInfo& info)
{
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        // Cleared before the signal, so that a slot calling find() again starts a new run.
        running_ = false;
        qDebug() << "Directory servers not found:" << info.errorString();
        emit failed(tr("The station directory cannot be reached (%1).").arg(info.errorString()));
        return;
    }
    // With three addresses, the third nameFound() brings this to 0 and ends the run.
    pendingNames_ = info.addresses().size();
    for (const QHostAddress& address : info.addresses())
        QHostInfo::lookupHost(address.toString(), this, [this](const QHostInfo& name) { nameFound(name); });
}

void DirectoryServers::nameFound(const QHostInfo& info)
{
    // Failed and rejected lookups count down too; otherwise the run would never end.
    --pendingNames_;
    QString name = info.hostName().toLower();
    if (name.endsWith('.'))
        name.chop(1);  // the root of a fully qualified name
    // A reverse lookup that fails gives the address back; such a server is skipped, since its
    // certificate names a host, not an address.
    const bool isName = !name.isEmpty() && QHostAddress(name).isNull();
    if (info.error() == QHostInfo::NoError && isName) {
        // Several addresses, such as an IPv4 and an IPv6 one, can share a host name, which is
        // listed once.
        if (!isDirectoryServerName(name))
            qDebug() << "A directory address's reverse lookup named a host outside the directory; skipped:" << name;
        else if (!found_.contains("https://" + name))
            found_.append("https://" + name);
    }
    finishIfComplete();
}

void DirectoryServers::finishIfComplete()
{
    if (pendingNames_ > 0)
        return;
    running_ = false;
    if (found_.isEmpty()) {
        emit failed(tr("The station directory's servers have no names."));
        return;
    }
    std::shuffle(found_.begin(), found_.end(), *QRandomGenerator::global());
    servers_ = found_;
    qDebug() << "Directory servers:" << servers_;
    emit ready(servers_);
}
