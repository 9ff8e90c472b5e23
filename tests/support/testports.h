// Ports of the tests' own servers, chosen by the system, so that two test runs side by side (two
// developers, two work trees) never meet on a fixed port.
#pragma once

#include <QByteArray>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The port in a test server's first line, "listening 127.0.0.1:PORT" (the servers of tests/tools
// and tests/engine print it when started with port 0); 0 when the line is not that.
inline int listeningPort(const QByteArray& line)
{
    const QByteArray prefix = "listening 127.0.0.1:";
    return line.startsWith(prefix) ? line.mid(prefix.size()).trimmed().toInt() : 0;
}

// A port of 127.0.0.1 that was free a moment ago, chosen by the system, for a server that cannot
// pick its own (one that can should be started on port 0 and report it, see listeningPort).
// Another program may take it before the server binds it: start the server, and try again with a
// new port when it cannot listen.
inline int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// A port of 127.0.0.1 that refuses every connection for as long as this object lives: bound and
// never listening, so no other program can take it in the meantime.
class RefusingPort {
public:
    RefusingPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }  // 0 when no port could be had

private:
    int fd_ = -1;
    int port_ = 0;
};
