// A TCP relay in processes of its own between pelorix and a test server. A
// listening process forks one process per connection, which pumps bytes both
// ways. Stopping one connection's process (SIGSTOP) makes the server seem to
// stop answering on that connection alone: the shared test server and every
// other connection, a cancel's own included, go on.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <vector>

namespace pelorix::clitest {

class RelayProcess {
public:
    struct Connection {
        pid_t pid = 0;        // the process that relays it
        int serverSidePort = 0;  // its own port on the server's side (what the server lists as its peer)
    };

    explicit RelayProcess(int serverPort) {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        socklen_t len = sizeof a;
        int report[2] = {-1, -1};
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
            ::pipe2(report, O_CLOEXEC) != 0) {
            if (listener >= 0) ::close(listener);
            return;
        }
        port_ = ntohs(a.sin_port);
        listener_ = ::fork();
        if (listener_ == 0) {
            ::close(report[0]);
            ::setpgid(0, 0);  // the relay's processes end together
            ::signal(SIGCHLD, SIG_IGN);
            acceptLoop(listener, report[1], serverPort);
        }
        if (listener_ > 0) ::setpgid(listener_, listener_);
        ::close(listener);
        ::close(report[1]);
        report_ = report[0];
        ::fcntl(report_, F_SETFL, O_NONBLOCK);
    }
    ~RelayProcess() {
        if (listener_ > 0) {
            // Stopped processes first go on, so that they end at once.
            ::kill(-listener_, SIGCONT);
            ::kill(-listener_, SIGKILL);
            ::waitpid(listener_, nullptr, 0);
        }
        if (report_ >= 0) ::close(report_);
    }
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    // 0 when the relay could not be set up.
    int port() const { return listener_ > 0 ? port_ : 0; }

    // The connections relayed so far, in the order accepted.
    const std::vector<Connection>& connections() {
        Connection c;
        while (::read(report_, &c, sizeof c) == static_cast<ssize_t>(sizeof c)) seen_.push_back(c);
        return seen_;
    }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        return a;
    }

    // The listening process (no heap use: it is a fork of a test program).
    [[noreturn]] static void acceptLoop(int listener, int report, int serverPort) {
        for (;;) {
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0) ::_exit(0);
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in to = loopback(serverPort);
            if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
                ::close(client);
                if (server >= 0) ::close(server);
                continue;
            }
            if (::fork() == 0) {
                ::close(listener);
                sockaddr_in own{};
                socklen_t len = sizeof own;
                ::getsockname(server, reinterpret_cast<sockaddr*>(&own), &len);
                const Connection c{::getpid(), ntohs(own.sin_port)};
                (void)!::write(report, &c, sizeof c);
                ::close(report);
                pump(client, server);
            }
            ::close(client);
            ::close(server);
        }
    }

    [[noreturn]] static void pump(int a, int b) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        char buf[65536];
        for (;;) {
            if (::poll(p, 2, -1) < 0) ::_exit(0);
            for (int k = 0; k < 2; ++k) {
                if ((p[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t n = ::read(p[k].fd, buf, sizeof buf);
                if (n <= 0) ::_exit(0);
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::send(p[1 - k].fd, buf + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
                    if (w <= 0) ::_exit(0);
                    done += w;
                }
            }
        }
    }

    pid_t listener_ = -1;
    int port_ = 0;
    int report_ = -1;
    std::vector<Connection> seen_;
};

}  // namespace pelorix::clitest
