// The client libraries' shutdown at the program's end, and the mark a
// connect carries while it is under way.
#include "sql/client_lifetime.h"
#include "sql/sql_access.h"
#include "sql_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

using namespace pelorix;

namespace {

TEST(ClientShutdown, RunsEachRegisteredShutdownOnceLastRegisteredFirst) {
    // In a process of its own: the shutdowns of the libraries other tests
    // use are not to be run here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            registerClientShutdown([] { std::fputs("first;", stderr); });
            registerClientShutdown([] { std::fputs("second;", stderr); });
            shutDownClientLibraries();
            shutDownClientLibraries();
            std::fputs("end", stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^second;first;end$");
}

// A listener that takes one connection, notes whether a connect was marked
// as under way at that moment, and closes it unanswered.
class RefusingServer {
public:
    RefusingServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd_, 1) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
        seen_ = std::async(std::launch::async, [fd = fd_] {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 30000) != 1) return std::string("no connection within 30 s");
            const bool marked = connectUnderWay();
            ::close(::accept(fd, nullptr, nullptr));
            return std::string(marked ? "marked" : "not marked");
        });
    }
    ~RefusingServer() {
        if (seen_.valid()) seen_.wait();
        if (fd_ >= 0) ::close(fd_);
    }
    RefusingServer(const RefusingServer&) = delete;
    RefusingServer& operator=(const RefusingServer&) = delete;
    int port() const { return port_; }
    std::string seen() { return seen_.get(); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::future<std::string> seen_;
};

class ConnectMark : public sqltest::SqlTest {};

TEST_F(ConnectMark, IsSetWhileTheClientLibraryConnects) {
    EXPECT_FALSE(connectUnderWay());
    RefusingServer server;
    ASSERT_NE(server.port(), 0);
    EXPECT_EQ(SR_ADDCONNECTION(53, "MySQL=127.0.0.1;UID=ana;PWD=pw;DTB=base;PRT=" + std::to_string(server.port())),
              -1);
    EXPECT_EQ(server.seen(), "marked");
    EXPECT_FALSE(connectUnderWay());
}

}  // namespace
