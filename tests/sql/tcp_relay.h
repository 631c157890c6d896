// A TCP relay between a client and a test server, run on threads of the
// test, that can be cut at any moment: the server then seems to go away in
// the middle of a result without stopping the test server the other tests
// use.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace sqltest {

// Listens on a loopback port chosen by the system and pairs each accepted client with a new
// connection to the server port. One thread accepts; each pair then gets its own pump thread,
// which copies bytes both ways and closes both sockets when it ends. A cut only shuts sockets
// down, which wakes the pumps, and it is permanent: later connections are ended as well. The mutex
// covers the descriptor list and the cut flag, shared by the acceptor and the caller of cut.
class Relay {
public:
    explicit Relay(int serverPort) : serverPort_(serverPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port stays 0, so bind picks a free one; getsockname below reads it back for port().
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 8);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~Relay() {
        cut();
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        // The acceptor is joined first because it adds to pumps_; after that the list can no
        // longer grow while it is walked.
        acceptor_.join();
        for (std::thread& t : pumps_) t.join();
    }
    int port() const { return port_; }
    // Closes every relayed connection in both directions.
    void cut() {
        std::lock_guard<std::mutex> lock(m_);
        cut_ = true;
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }

private:
    void acceptLoop() {
        while (!stop_) {
            const int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0) return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(serverPort_));
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            std::lock_guard<std::mutex> lock(m_);
            fds_.push_back(client);
            fds_.push_back(server);
            // A client accepted after the cut is shut down at once, so its pump reads end of
            // stream and closes both sockets.
            if (cut_) {
                ::shutdown(client, SHUT_RDWR);
                ::shutdown(server, SHUT_RDWR);
            }
            pumps_.emplace_back([client, server] { pump(client, server); });
        }
    }
    static void pump(int a, int b) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        char buf[65536];
        for (;;) {
            // Thirty seconds without traffic in either direction also end the pair, as does a poll
            // error.
            if (::poll(p, 2, 30000) <= 0) break;
            bool done = false;
            for (int k = 0; k < 2; ++k) {
                if ((p[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t n = ::read(p[k].fd, buf, sizeof buf);
                // With k = 0 the client's bytes go to the server, with k = 1 the reverse. End of
                // stream, a read error or a short send ends both directions.
                if (n <= 0 || ::send(p[1 - k].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) done = true;
            }
            if (done) break;
        }
        ::shutdown(a, SHUT_RDWR);
        ::shutdown(b, SHUT_RDWR);
        ::close(a);
        ::close(b);
    }

    int serverPort_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> pumps_;
    std::mutex m_;
    std::vector<int> fds_;
    bool cut_ = false;
};

}  // namespace sqltest
