// Receiving a streamed result in bulk: the wait on a TCP socket in bulk mode
// (a loopback pair of our own), the switch on real MySQL and PostgreSQL
// client sessions, and exports whose rows come fast, or stop for a while
// just before the end.
#include "sql/bulk_receive.h"
#include "sql/mysql/mysql_client.h"
#include "sql/pgsql/pgs_client.h"
#include "sql/sql_access.h"
#include "pgs_test_support.h"
#include "sql_test_support.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <span>
#include <string>
#include <thread>

using namespace pelorix;
using namespace sqltest;
using Clock = std::chrono::steady_clock;

namespace {

int receiveMark(int fd) {
    int bytes = 0;
    socklen_t size = sizeof bytes;
    EXPECT_EQ(::getsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, &size), 0);
    return bytes;
}

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A connected pair of TCP sockets on the loopback interface.
class TcpPair : public ::testing::Test {
protected:
    void SetUp() override {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener_, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(listener_, 1), 0);
        ASSERT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len), 0);
        reader_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(reader_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        writer_ = ::accept(listener_, nullptr, nullptr);
        ASSERT_GE(writer_, 0);
        ASSERT_TRUE(bulk_receive::setBulk(reader_, true));
        ASSERT_EQ(receiveMark(reader_), bulk_receive::kBulkBytes);
    }
    void TearDown() override {
        for (const int fd : {listener_, writer_, reader_})
            if (fd >= 0) ::close(fd);
    }
    void send(size_t bytes) { ASSERT_EQ(::write(writer_, std::string(bytes, 'x').data(), bytes), ssize_t(bytes)); }

    int listener_ = -1;
    int reader_ = -1;
    int writer_ = -1;
};

TEST_F(TcpPair, ABulkWaitTakesWhatCameAfterAShortWhile) {
    send(100);  // far less than the bulk amount, and nothing more comes
    const auto t = Clock::now();
    EXPECT_EQ(bulk_receive::waitForSocket(reader_, true, 2000), 1);
    EXPECT_LT(msSince(t), 1000);
}

TEST_F(TcpPair, ABulkWaitForNothingWaitsForTheFirstByteAndKeepsTheMark) {
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        send(10);
    });
    const auto t = Clock::now();
    EXPECT_EQ(bulk_receive::waitForSocket(reader_, true, 2000), 1);
    EXPECT_GE(msSince(t), 100);
    late.join();
    EXPECT_EQ(receiveMark(reader_), bulk_receive::kBulkBytes);
}

TEST_F(TcpPair, ABulkWaitKeepsItsTimeoutAndSeesTheEnd) {
    auto t = Clock::now();
    errno = 0;
    EXPECT_EQ(bulk_receive::waitForSocket(reader_, true, 80), 0);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(msSince(t), 70);
    EXPECT_EQ(receiveMark(reader_), bulk_receive::kBulkBytes);
    EXPECT_EQ(bulk_receive::waitForSocket(reader_, true, 1), 0);

    ::shutdown(writer_, SHUT_WR);  // the peer ends the connection: readable at once
    t = Clock::now();
    EXPECT_EQ(bulk_receive::waitForSocket(reader_, true, 2000), 1);
    EXPECT_LT(msSince(t), 1000);
}

TEST_F(TcpPair, OffAgainEveryByteWakesTheWait) {
    ASSERT_TRUE(bulk_receive::setBulk(reader_, false));
    EXPECT_EQ(receiveMark(reader_), 1);
    send(1);
    EXPECT_EQ(bulk_receive::waitForSocket(reader_, true, 0), 1);
}

class MySqlBulkReceive : public SqlTest {};

TEST_F(MySqlBulkReceive, OnlyASessionThatWaitsThroughUsGoesBulk) {
    REQUIRE_SERVER();
    MySqlSessionPtr s = MYSCONNECT(env_->host, env_->user, env_->password, env_->database, std::stoll(env_->port));
    ASSERT_TRUE(s && s->client) << "no client";
    ASSERT_EQ(s->errorCode, 0) << s->status.message;
    EXPECT_TRUE(s->ownWaits);
    const int fd = my().mysql_get_socket(s->client.get());
    ASSERT_TRUE(MYSBULKREAD(*s, true));
    EXPECT_EQ(receiveMark(fd), bulk_receive::kBulkBytes);
    // A result of a few rows, far below the bulk amount, still comes.
    ASSERT_NE(MYSEXEC(*s, "select 1 union all select 2"), nullptr);
    EXPECT_EQ(MYSFETCH(*s), 0);
    EXPECT_EQ(MYSFETCH(*s), 0);
    EXPECT_EQ(MYSFETCH(*s), 100);
    ASSERT_TRUE(MYSBULKREAD(*s, false));
    EXPECT_EQ(receiveMark(fd), 1);

    // Where the client's own wait is in use, bulk mode would never wake at
    // the end of a result: it is refused and the socket left as it is.
    s->ownWaits = false;
    EXPECT_FALSE(MYSBULKREAD(*s, true));
    EXPECT_EQ(receiveMark(fd), 1);
    MYSFINISH(s);
}

struct ExportCase {
    const char* name;
    const char* statement;
    uint64_t rows;
};

// Exports each case and checks that every row came, the last one whole.
void exportEveryRow(SR_CONNECTION* c, std::span<const ExportCase> cases) {
    for (const ExportCase& k : cases) {
        SCOPED_TRACE(k.name);
        ExecArgs a;
        a.fetch = true;
        a.outputFile = std::string("dbf\\") + k.name;
        a.alias = k.name;
        ExecResult r = c->Exec(k.statement, a);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.report.rows, k.rows);
        EXPECT_EQ(LASTREC(), static_cast<long long>(k.rows));
        DBGOBOTTOM();
        EXPECT_EQ(FIELDGET(1).toInt(), static_cast<long long>(k.rows)) << "the last row";
        EXPECT_EQ(FIELDGET(2).text().rfind(std::to_string(k.rows) + "xxx", 0), 0u) << FIELDGET(2).text();
        DBCLOSEAREA();
    }
}

// Some megabytes at full speed; then rows of which the last few come a second
// late, after the rest, so that the wait before them finds nothing at all and
// what then comes is less than the bulk amount.
TEST_F(MySqlBulkReceive, ExportsGetEveryRowWhetherTheyPourOrPause) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    SR_CONNECTION* c = connect(db.name());
    ASSERT_NE(c, nullptr);
    const ExportCase cases[] = {
        {"pour", "select seq as id, rpad(seq, 300, 'x') as pad from seq_1_to_20000", 20000},
        {"pause",
         "select seq as id, rpad(seq, 100, 'x') as pad, if(seq = 2990, sleep(1), 0) as s from seq_1_to_3000", 3000},
    };
    exportEveryRow(c, cases);
}

class PgsBulkReceive : public PgsTest {};

TEST_F(PgsBulkReceive, OnlyTheRowsOfAStreamedQueryGoBulk) {
    REQUIRE_PG();
    PgsSessionPtr s = PGSCONNECT("host=" + pg_->host + " port=" + pg_->port + " user=" + pg_->user +
                                 " password=" + pg_->password + " dbname=" + pg_->database + " sslmode=disable");
    ASSERT_EQ(PGSSTATUS(*s), 0) << s->status.message;
    const int fd = pq().PQsocket(s->Connection.get());
    EXPECT_FALSE(PGSBULKREAD(*s, true)) << "no streamed query";
    EXPECT_EQ(receiveMark(fd), 1);

    ASSERT_NE(PGSEXEC(*s, "select g, repeat('x', 100) from generate_series(1, 50000) g", true), nullptr);
    ASSERT_TRUE(PGSBULKREAD(*s, true));
    EXPECT_EQ(receiveMark(fd), bulk_receive::kBulkBytes);
    int rows = 0;
    while (PGSFETCH(*s) == 0) ++rows;
    EXPECT_EQ(rows, 50000);
    // The end of the rows leaves bulk mode: libpq's own waits follow.
    EXPECT_FALSE(s->bulk);
    EXPECT_EQ(receiveMark(fd), 1);
    ASSERT_NE(PGSEXEC(*s, "select 1"), nullptr);
    EXPECT_EQ(s->RowCount, 1);

    // A query run while the rows of another are still streaming ends them
    // and bulk mode with them.
    ASSERT_NE(PGSEXEC(*s, "select g from generate_series(1, 100000) g", true), nullptr);
    ASSERT_TRUE(PGSBULKREAD(*s, true));
    EXPECT_EQ(PGSFETCH(*s), 0);
    ASSERT_NE(PGSEXEC(*s, "select 2"), nullptr);
    EXPECT_FALSE(s->bulk);
    EXPECT_EQ(receiveMark(fd), 1);
    PGSFINISH(s);
}

// The lines of a COPY go bulk as the rows of a streamed query do, and the
// end of them leaves bulk mode.
TEST_F(PgsBulkReceive, TheLinesOfACopyGoBulk) {
    REQUIRE_PG();
    PgsSessionPtr s = PGSCONNECT("host=" + pg_->host + " port=" + pg_->port + " user=" + pg_->user +
                                 " password=" + pg_->password + " dbname=" + pg_->database + " sslmode=disable");
    ASSERT_EQ(PGSSTATUS(*s), 0) << s->status.message;
    const int fd = pq().PQsocket(s->Connection.get());
    const std::string query = "select g, repeat('x', 100) from generate_series(1, 50000) g";
    ASSERT_NE(PGSDESCRIBE(*s, query), nullptr) << s->status.message;
    EXPECT_FALSE(PGSBULKREAD(*s, true)) << "described, not running";
    ASSERT_NE(PGSCOPY(*s, query), nullptr) << s->status.message;
    ASSERT_TRUE(PGSBULKREAD(*s, true));
    EXPECT_EQ(receiveMark(fd), bulk_receive::kBulkBytes);
    int rows = 0;
    while (PGSFETCH(*s) == 0) {
        ++rows;
        ASSERT_EQ(PGSVALUE(*s, 0), std::to_string(rows));
    }
    EXPECT_EQ(rows, 50000);
    EXPECT_FALSE(s->bulk);
    EXPECT_EQ(receiveMark(fd), 1);
    ASSERT_NE(PGSEXEC(*s, "select 1"), nullptr);
    EXPECT_EQ(s->RowCount, 1);
    PGSFINISH(s);
}

TEST_F(PgsBulkReceive, ExportsGetEveryRowWhetherTheyPourOrPause) {
    REQUIRE_PG();
    PgDatabase db(*pg_);
    SR_CONNECTION* c = connectPg(db.name());
    ASSERT_NE(c, nullptr);
    const ExportCase cases[] = {
        {"pour", "select g as id, rpad(g::text, 300, 'x') as pad from generate_series(1, 20000) g", 20000},
        {"pause",
         "select g as id, rpad(g::text, 100, 'x') as pad, case when g = 2990 then pg_sleep(1)::text end as s "
         "from generate_series(1, 3000) g",
         3000},
    };
    exportEveryRow(c, cases);
}

}  // namespace
