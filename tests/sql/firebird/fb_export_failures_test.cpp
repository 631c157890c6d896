// Firebird exports that must fail their table rather than end it early as if
// complete: a row the connection's character set cannot carry, a blob that
// cannot be read, and a server that goes away in the middle of a table.
#include "fb_test_support.h"

#include "sql/registry.h"
#include "sql/sql_access.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace pelorix;
using namespace fbtest;

namespace {

// Exports query results into table files under conditions that must make the export fail, and
// checks the error text, the row count and the log. The query goes through Exec with an output
// file, and exportQuery closes the work area afterwards whatever the outcome. Bad characters come
// from rows the connection's character set cannot hold. A lost server is simulated by Relay, which
// runs one accepting thread and one pumping thread per connection, and whose cut is called from
// the export's progress callback. The admin session attaches directly and so does not pass through
// the relay.
class FbExportFailures : public FbTest {
protected:
    ExecResult exportQuery(SR_CONNECTION* c, const std::string& sql, const std::string& file,
                           std::function<void(uint64_t)> progress = {}) {
        ExecArgs a;
        a.fetch = true;
        a.outputFile = "dbf\\" + file;
        a.alias = "relator1";
        a.skipRecno = true;
        a.onProgress = std::move(progress);
        // Progress is reported in steps of 1000 rows, which the server loss test relies on when it
        // waits for exactly 1000.
        a.progressEvery = 1000;
        ExecResult r = c->Exec(sql, a);
        // A failed export can leave its table open too. The alias has to be free again, because
        // the next case exports under the same one.
        if (SELECT("relator1") != 0) {
            DBSELECTAREA("relator1");
            DBCLOSEAREA();
        }
        return r;
    }
};

TEST_F(FbExportFailures, ACharacterTheConnectionCannotCarryFailsTheTable) {
    REQUIRE_FIREBIRD();
    ScopedFbDatabase db(*env_);
    FbAdmin admin(db.attachText(), env_->user, env_->password);
    admin.exec("create table t (n integer, v varchar(10), b blob sub_type text)");
    admin.exec("insert into t values (1, 'plain', 'plain')");
    admin.exec("insert into t values (2, '1 \xe2\x82\xac', 'plain')");   // euro sign: in 1252, not in ISO8859_1
    admin.exec("insert into t values (3, 'plain', '1 \xe2\x82\xac')");
    admin.exec("insert into t values (4, '\xce\xa9', 'plain')");         // omega: in neither
    // The rows member is compared only when ok is true; failing cases carry a 0 there that is not
    // checked.
    struct Case {
        const char* what;
        const char* charset;
        const char* where;
        bool ok;
        uint64_t rows;
    };
    // Each where clause isolates one cause: n <= 2 meets the euro sign in the varchar, n in (1, 3)
    // meets it only in the blob, and n <> 2 reaches the omega in row 4 after rows 1 and 3 have
    // passed.
    const Case cases[] = {
        {"varchar over ISO8859_1", "ISO8859_1", "n <= 2", false, 0},
        {"blob over ISO8859_1", "ISO8859_1", "n in (1, 3)", false, 0},
        {"euro over WIN1252", "WIN1252", "n <= 3", true, 3},
        {"omega over WIN1252", "WIN1252", "n <> 2", false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SR_CONNECTION* c = connect(db.attachText(), k.charset);
        ASSERT_NE(c, nullptr);
        // The ordering puts the plain row 1 first, so a failing case breaks after a good row
        // rather than at the very start.
        const ExecResult r = exportQuery(c, std::string("select * from t where ") + k.where + " order by n", "t");
        EXPECT_EQ(r.ok, k.ok) << r.error;
        if (k.ok) {
            EXPECT_EQ(r.report.rows, k.rows);
        } else {
            // The server's own words, which point at the character set.
            EXPECT_NE(r.error.find("Cannot transliterate character between character sets"), std::string::npos)
                << r.error;
            EXPECT_NE(readFile("sqlerror.log").find("Export of t failed"), std::string::npos);
        }
        SR_END();
    }
}

// A TCP relay between the client and the server that can be cut at any
// moment, so that the server seems to go away in the middle of a table
// without stopping the test server the other tests use.
class Relay {
public:
    explicit Relay(int serverPort) : serverPort_(serverPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, which lets the system choose a free one;
        // getsockname reads it back afterwards.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 8);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started in the constructor's body, when the members declared after acceptor_, such as
        // the mutex and the lists, already exist for the thread to use.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    // The order matters: cut wakes the pumps, shutting the listener makes accept fail, and the
    // acceptor is joined before the pumps because it may still be appending to pumps_.
    ~Relay() {
        cut();
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        acceptor_.join();
        for (std::thread& t : pumps_) t.join();
    }
    int port() const { return port_; }
    // Closes every relayed connection in both directions.
    void cut() {
        std::lock_guard<std::mutex> lock(m_);
        // Stays set, so that a connection accepted later is shut down as well.
        cut_ = true;
        // Only shuts the sockets down, which wakes the poll in pump; closing them is left to the
        // pump that works on them.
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
            // The lock covers both the registration and the test of cut_, so a cut happening at
            // this moment either finds the new sockets in the list or is noticed here.
            std::lock_guard<std::mutex> lock(m_);
            fds_.push_back(client);
            fds_.push_back(server);
            if (cut_) {
                ::shutdown(client, SHUT_RDWR);
                ::shutdown(server, SHUT_RDWR);
            }
            pumps_.emplace_back([client, server] { pump(client, server); });
        }
    }
    // Copies bytes both ways until one side ends, then closes both, so half-closed connections are
    // not kept up.
    static void pump(int a, int b) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        char buf[65536];
        for (;;) {
            // Thirty seconds without traffic in either direction also end the pair.
            if (::poll(p, 2, 30000) <= 0) break;
            bool done = false;
            for (int k = 0; k < 2; ++k) {
                if ((p[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t n = ::read(p[k].fd, buf, sizeof buf);
                // Index 1 - k is the opposite socket. A short send counts as the end, and
                // MSG_NOSIGNAL stops a vanished peer from killing the test process with SIGPIPE.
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

TEST_F(FbExportFailures, AServerThatGoesAwayMidTableFailsTheTable) {
    REQUIRE_FIREBIRD();
    ScopedFbDatabase db(*env_);
    FbAdmin admin(db.attachText(), env_->user, env_->password);
    admin.exec("create table big (n integer, s varchar(100))");
    // Makes 100000 rows of 100 characters, about 10 MB of text, so the cut at row 1000 comes long
    // before the end.
    admin.exec("execute block as declare i integer = 0; begin while (i < 100000) do begin "
               "insert into big values (:i, lpad('', 100, 'x')); i = i + 1; end end");
    // The host text needs its port after a slash: localhost/3050 gives 3050.
    const int serverPort = std::stoi(env_->host.substr(env_->host.find('/') + 1));
    Relay relay(serverPort);
    const std::string through = "127.0.0.1/" + std::to_string(relay.port()) + ":" + db.path();
    SR_CONNECTION* c = connect(through);
    ASSERT_NE(c, nullptr);
    const ExecResult r = exportQuery(c, "select * from big", "big", [&](uint64_t n) {
        if (n == 1000) relay.cut();
    });
    EXPECT_FALSE(r.ok);
    // Rows already received may still be counted after the cut, so only the upper bound is
    // certain.
    EXPECT_LT(r.report.rows, 100000u);
    EXPECT_NE(r.error.find("SQLFetch Error"), std::string::npos) << r.error;
    const std::string log = readFile("sqlerror.log");
    EXPECT_NE(log.find("Export of big failed"), std::string::npos) << log;
    EXPECT_EQ(log.find(env_->password), std::string::npos);
    // Ending the broken connection neither hangs nor crashes.
    SR_END();
}

}  // namespace
