#include "sql/bulk_receive.h"

#include "sql/idle_watch.h"

#include <cerrno>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif
#ifdef __linux__
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

namespace pelorix::bulk_receive {

namespace {

int pollOnce(Socket fd, short events, int timeoutMs) {
#ifdef _WIN32
    WSAPOLLFD p{fd, events, 0};
    return ::WSAPoll(&p, 1, timeoutMs);
#else
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r;
#endif
}

#ifdef __linux__
// The receive mark: a wait for reading returns only once that many bytes
// are there (or the connection ends or fails).
int receiveMark(Socket fd) {
    int bytes = 1;
    socklen_t size = sizeof bytes;
    return ::getsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, &size) == 0 ? bytes : 1;
}

bool setReceiveMark(Socket fd, int bytes) {
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0;
}

int waitForReading(Socket fd, int timeoutMs) {
    // In bulk mode the socket is readable once kBulkBytes are there; after
    // a short wait whatever has come is read all the same.
    const int first = timeoutMs >= 0 && timeoutMs < kBulkWaitMs ? timeoutMs : kBulkWaitMs;
    int r = pollOnce(fd, POLLIN, first);
    if (r != 0) return r;
    int pending = 0;
    if (::ioctl(fd, FIONREAD, &pending) == 0 && pending > 0) return 1;
    if (timeoutMs >= 0 && timeoutMs <= first) return 0;
    const int rest = timeoutMs < 0 ? -1 : timeoutMs - first;
    // Nothing came at all: the server is busy, or slow to send. Wait for the
    // first byte, as a plain wait does.
    const int mark = receiveMark(fd);
    if (mark <= 1) return pollOnce(fd, POLLIN, rest);
    setReceiveMark(fd, 1);
    r = pollOnce(fd, POLLIN, rest);
    const int error = errno;
    setReceiveMark(fd, mark);
    errno = error;
    return r;
}
#endif

}  // namespace

#ifdef __linux__

int waitForSocket(Socket fd, bool forReading, int timeoutMs) {
    const int r = forReading ? waitForReading(fd, timeoutMs) : pollOnce(fd, POLLOUT, timeoutMs);
    if (r == 0) errno = ETIMEDOUT;  // as the client libraries' own waits report it
    if (r > 0 && forReading) IdleWatch::noteActivity();
    return r;
}

bool setBulk(Socket fd, bool on) { return setReceiveMark(fd, on ? kBulkBytes : 1); }

#else  // no receive mark here: every wait is the plain one

int waitForSocket(Socket fd, bool forReading, int timeoutMs) {
    const int r = pollOnce(fd, forReading ? POLLIN : POLLOUT, timeoutMs);
    if (r == 0) errno = ETIMEDOUT;
    if (r > 0 && forReading) IdleWatch::noteActivity();
    return r;
}

bool setBulk(Socket, bool) { return false; }

#endif

}  // namespace pelorix::bulk_receive
