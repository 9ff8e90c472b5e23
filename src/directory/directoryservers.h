// Finds the directory's servers: the addresses of the directory's round-robin name, then the
// host name of each address by reverse lookup (the servers' certificates are made out to those
// names), in random order so that users spread over the servers. Whoever answers a reverse
// lookup picks its name, so only names under the directory's own domain are taken. A configured
// base address (sonetra.cfg "directoryurl=") replaces the discovery.
#pragma once

#include <QObject>
#include <QStringList>

class QHostInfo;

class DirectoryServers : public QObject {
    Q_OBJECT
public:
    // `configuredBase` empty: discover; else that one address is the only server.
    explicit DirectoryServers(const QString& configuredBase, QObject* parent = nullptr);

    // Starts a discovery unless one runs or servers are known; `ready` or `failed` follows.
    void find();
    // Forgets the servers found, so that the next find() looks them up again.
    void forget();
    const QStringList& servers() const { return servers_; }

    static const char* const roundRobinName;
    // A host name under the round-robin name's domain (the name without its first label).
    static bool isDirectoryServerName(const QString& name);

signals:
    void ready(const QStringList& bases);
    void failed(const QString& reason);

private:
    void addressesFound(const QHostInfo& info);
    void nameFound(const QHostInfo& info);
    void finishIfComplete();

    const QString configuredBase_;
    QStringList servers_;
    QStringList found_;
    int pendingNames_ = 0;
    bool running_ = false;
};
