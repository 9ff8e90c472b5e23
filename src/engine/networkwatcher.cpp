/*
 * Listens to the kernel's route messages and turns each burst into one changed() signal. The
 * socket notifier calls drain(), which empties the socket and restarts the settle timer, whose
 * timeout emits the signal. If the socket cannot be opened or bound, fd stays -1 and neither
 * notifier nor timer is created.
 */
#include "networkwatcher.h"

#include <QDebug>
#include <QSocketNotifier>
#include <QTimer>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

NetworkWatcher::NetworkWatcher(QObject* parent) : QObject(parent)
{
    // Non-blocking, because drain() reads until recv() fails on an empty socket; a blocking one
    // would hang the event loop there.
    fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        qDebug() << "Network changes are not watched:" << strerror(errno);
        return;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                        RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        qDebug() << "Network changes are not watched:" << strerror(errno);
        ::close(fd);
        fd = -1;
        return;
    }
    settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(300);
    connect(settle, &QTimer::timeout, this, &NetworkWatcher::changed);
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &NetworkWatcher::drain);
}

NetworkWatcher::~NetworkWatcher()
{
    // Deleted before the close, so that it does not watch a descriptor number that is no longer
    // ours.
    delete notifier;
    if (fd >= 0)
        ::close(fd);
}

void NetworkWatcher::drain()
{
    // What changed does not matter, only that something did: read everything and settle.
    char buffer[8192];
    bool any = false;
    while (::recv(fd, buffer, sizeof buffer, 0) > 0)
        any = true;
    // Starting a running timer restarts it: messages at 0, 100 and 250 ms give one signal at about
    // 550 ms.
    if (any)
        settle->start();
}
