// Tells when the machine's network changes: a link comes up or goes down, an address or a route
// is added or removed. A player waiting to reconnect uses it to try again at once when the
// network is back instead of waiting out its pause. Linux only (a route netlink socket); where
// the socket cannot be opened the watcher stays silent and the pauses alone decide.
#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

class NetworkWatcher : public QObject {
    Q_OBJECT
public:
    explicit NetworkWatcher(QObject* parent = nullptr);
    ~NetworkWatcher() override;

    bool isWatching() const { return fd >= 0; }

signals:
    // Once per burst of changes (a link coming up brings several messages at once).
    void changed();

private:
    void drain();

    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QTimer* settle = nullptr;
};
