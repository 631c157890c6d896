/*
 * Sets the system's keepalive options on a socket, shuts a connection down and finds new sockets
 * by comparing two snapshots. openTcpSockets is meant to be called before and after a connect, and
 * socketsOpenedSince then picks what the second list has and the first has not. On Linux the
 * snapshot is read from /proc/self/fd; elsewhere it is empty, so the comparison finds nothing. No
 * state is kept between calls.
 */
#include "sql/socket_liveness.h"

#include <algorithm>
#include <string>
#include <string_view>

#ifdef __linux__
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <system_error>
#elif defined(_WIN32)
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace pelorix::socket_liveness {

#ifdef __linux__

namespace {

bool setInt(Socket fd, int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// A failed query gives -1, which matches none of the constants openTcpSockets compares with, so
// such a descriptor is left out.
int getInt(Socket fd, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
}

// The inode number of "socket:[N]", 0 for anything else.
unsigned long long socketInode(const std::string& link) {
    constexpr std::string_view kPrefix = "socket:[";
    // "socket:[4821]" gives 4821, while "pipe:[77]" fails here and gives 0.
    if (link.compare(0, kPrefix.size(), kPrefix) != 0) return 0;
    unsigned long long n = 0;
    for (size_t i = kPrefix.size(); i < link.size() && link[i] != ']'; ++i) {
        if (link[i] < '0' || link[i] > '9') return 0;
        n = n * 10 + static_cast<unsigned>(link[i] - '0');
    }
    return n;
}

}  // namespace

bool keepAlive(Socket fd) {
    bool ok = setInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    // The call stands before "&& ok" so that one refused setting does not keep the later ones from
    // being tried. With these values a silent idle peer is given up after about 30 + 3 * 10 = 60
    // seconds.
    ok = setInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, kIdleSeconds) && ok;
    ok = setInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, kIntervalSeconds) && ok;
    ok = setInt(fd, IPPROTO_TCP, TCP_KEEPCNT, kProbes) && ok;
    return setInt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, kUserTimeoutMs) && ok;
}

void cut(Socket fd) { ::shutdown(fd, SHUT_RDWR); }

std::vector<OpenSocket> openTcpSockets() {
    std::vector<OpenSocket> out;
    std::error_code ec;
    // The error_code forms do not throw for a failed read of the directory; the loop ends and what
    // was found so far is returned.
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code rl;
        const unsigned long long inode = socketInode(std::filesystem::read_symlink(it->path(), rl).string());
        if (rl || inode == 0) continue;
        int fd = -1;
        try {
            // stoi reports both a non-number and an out-of-range number with exceptions derived
            // from logic_error.
            fd = std::stoi(it->path().filename().string());
        } catch (const std::logic_error&) {
            continue;  // not a descriptor number: nothing of ours
        }
        const int domain = getInt(fd, SOL_SOCKET, SO_DOMAIN);
        if (getInt(fd, SOL_SOCKET, SO_TYPE) == SOCK_STREAM && (domain == AF_INET || domain == AF_INET6))
            out.push_back({fd, inode});
    }
    return out;
}

#else  // the seam's other side: what a client library offers, nothing more

bool keepAlive(Socket fd) {
    const char on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
}

#ifdef _WIN32
void cut(Socket fd) { ::shutdown(fd, SD_BOTH); }
#else
void cut(Socket fd) { ::shutdown(fd, SHUT_RDWR); }
#endif

std::vector<OpenSocket> openTcpSockets() { return {}; }

#endif

std::vector<Socket> socketsOpenedSince(const std::vector<OpenSocket>& before, const std::vector<OpenSocket>& now) {
    std::vector<Socket> out;
    for (const OpenSocket& s : now) {
        // Identities are compared, not descriptor numbers: a number closed and handed out again
        // between the snapshots would otherwise pass for the old socket.
        const bool old = std::any_of(before.begin(), before.end(),
                                     [&](const OpenSocket& b) { return b.identity == s.identity; });
        if (!old) out.push_back(s.fd);
    }
    return out;
}

}  // namespace pelorix::socket_liveness
