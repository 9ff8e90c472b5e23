#include "inputreader.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The player sends at most 8192 frames at a time; anything longer is cut by the socket and read
// as a shorter packet, which only loses sound.
constexpr size_t kMaxPacketFloats = 1 + 16384 * 2;
}

InputReader::InputReader(int fd, QObject* parent)
    : QObject(parent), fd_(fd), notifier_(new QSocketNotifier(fd, QSocketNotifier::Read, this)),
      buffer_(kMaxPacketFloats)
{
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    connect(notifier_, &QSocketNotifier::activated, this, &InputReader::readPackets);
}

void InputReader::readPackets()
{
    for (;;) {
        const ssize_t n = read(fd_, buffer_.data(), buffer_.size() * sizeof(float));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            notifier_->setEnabled(false);
            emit inputEnded();
            return;
        }
        if (n < 4)
            continue;
        const char* tag = reinterpret_cast<const char*>(buffer_.data());
        if (memcmp(tag, "SHOW", 4) == 0)
            emit showRequested();
        else if (memcmp(tag, "HIDE", 4) == 0)
            emit hideRequested();
        else if (memcmp(tag, "PCM ", 4) == 0)
            emit framesArrived(buffer_.data() + 1, int((size_t(n) - 4) / (2 * sizeof(float))));
        // Anything else is not ours to understand; it is skipped.
    }
}
