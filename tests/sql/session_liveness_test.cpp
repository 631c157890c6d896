// The health of every backend's sessions: each TCP connection is probed when
// idle and carries a user timeout (so that a server that vanished is noticed
// in about a minute), and each backend answers SessionAlive in its own SQL.
#include "sql_test_support.h"

#include "sql/registry.h"
#include "sql/socket_liveness.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace pelorix;
using namespace sqltest;

namespace {

int intOption(int fd, int level, int name) {
    int v = -1;
    socklen_t n = sizeof v;
    return ::getsockopt(fd, level, name, &v, &n) == 0 ? v : -1;
}

class SessionLiveness : public SqlTest {};

TEST_F(SessionLiveness, EverySessionProbesItsConnectionAndAnswersInItsOwnWay) {
    REQUIRE_SERVER();
    const auto pg = ServerEnv::of("PGSQL", "5432");
    const auto fbHost = std::getenv("PELORIX_FIREBIRD_HOST");
    if (!pg || fbHost == nullptr) GTEST_SKIP() << "needs all three servers of scripts/with-servers.sh";
    const auto fb = ServerEnv::of("FIREBIRD", "3050");
    struct Case {
        const char* kind;
        int typeCode;  // query-only: one session, no management tables
        std::string connString;
    };
    const Case cases[] = {
        {"MySQL", 103, connString(*env_, env_->database, env_->user, env_->password)},
        {"PostgreSQL", 104, connString(*pg, pg->database, pg->user, pg->password, "PGS")},
        {"Firebird", 106,
         "FIREBIRD=" + fb->database + ";UID=" + fb->user + ";PWD=" + fb->password + ";charset=ISO8859_1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        const auto before = socket_liveness::openTcpSockets();
        const int h = addConnection(k.typeCode, k.connString);
        ASSERT_GT(h, 0);
        const auto opened = socket_liveness::socketsOpenedSince(before, socket_liveness::openTcpSockets());
        ASSERT_FALSE(opened.empty());
        for (const int fd : opened) {
            EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
            EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), socket_liveness::kIdleSeconds);
            EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), socket_liveness::kIntervalSeconds);
            EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPCNT), socket_liveness::kProbes);
            EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), socket_liveness::kUserTimeoutMs);
        }
        SR_CONNECTION* c = SR_GETCONNECTION(h);
        EXPECT_TRUE(c->SessionAlive(30));
        // A session whose connection is gone is not alive, and says so at once.
        const auto cut = c->Interrupts().cut;
        ASSERT_TRUE(cut);
        cut();
        EXPECT_FALSE(c->SessionAlive(30));
        SR_ENDCONNECTION(h);
    }
}

}  // namespace
