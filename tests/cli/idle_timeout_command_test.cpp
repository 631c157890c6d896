// pelorix export --idle-timeout against servers that stop answering in the
// middle of a table: the table is cancelled after the limit and reported as
// failed, and once the server answers again the next table is written on the
// same connection. Only the export's own session is stopped (its PostgreSQL
// server process, or the relay process of its MySQL or Firebird connection),
// never a whole shared test server.
#include "firebird_isql.h"
#include "relay_process.h"
#include "run_pelorix.h"
#include "test_mariadb.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <mysql.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pelorix;

namespace {

constexpr const char* kLimit = "2";
constexpr const char* kCancelledNow = "No data from the server for 2 s: the statement is cancelled";
constexpr const char* kTableFailed = "tabela grande n\xc3\xa3o exportada: o servidor n\xc3\xa3o enviou dados por 2 s; a "
                                     "tabela foi cancelada";

using clitest::env;

// Checks `done` until it holds, for at most `seconds`.
bool waitFor(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A process the test stopped; it goes on again at the latest at the end.
class Stopped {
public:
    explicit Stopped(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
    ~Stopped() { resume(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    void resume() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = 0;
    }

private:
    pid_t pid_;
};

// pelorix running in the background; killed at the end when still running.
class Background {
public:
    Background(const fs::path& dir, const std::vector<std::string>& args) : dir_(dir) {
        pid_ = clitest::spawnPelorix(dir, args, "/dev/null", dir / "stdout.txt", dir / "stderr.txt");
    }
    ~Background() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    // Waits for the end, at most `seconds`: the exit status, -1 when the
    // program had to be killed.
    clitest::Outcome finish(int seconds) {
        clitest::Outcome r;
        int st = 0;
        if (waitFor([&] { return ::waitpid(pid_, &st, WNOHANG) == pid_; }, seconds)) {
            pid_ = 0;
            if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
        }
        r.out = clitest::slurp(dir_ / "stdout.txt");
        r.err = clitest::slurp(dir_ / "stderr.txt");
        return r;
    }

private:
    fs::path dir_;
    pid_t pid_ = 0;
};

class IdleTimeout : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelorix-cli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        ::unsetenv("PELORIX_PASSWORD");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    clitest::Outcome pelorix(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"-C", dir_.string()});
        return clitest::runPelorix(dir_, args, input);
    }
    void saveProfile(const std::string& kind, const std::string& host, const std::string& port,
                     const std::string& database, const std::string& user, const std::string& password) {
        ::setenv("PELORIX_PASSWORD", password.c_str(), 1);
        std::vector<std::string> args{"profile", "set", "--kind", kind, "--host", host, "--database", database,
                                      "--user", user, "--password-stdin"};
        if (!port.empty()) args.insert(args.end(), {"--port", port});
        ASSERT_LE(pelorix(args, password + "\n").status, 2);
    }
    // The export of `grande` then `pequena` with the test's limit.
    std::vector<std::string> exportArgs(const std::vector<std::string>& options = {}) const {
        std::vector<std::string> args{"-C", dir_.string(), "export", "--idle-timeout", kLimit};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"grande", "pequena"});
        return args;
    }
    bool logHas(const std::string& text) const {
        return clitest::slurp(dir_ / "sqlerror.log").find(text) != std::string::npos;
    }
    bool exporting(const std::string& table) const { return !clitest::exportWorkFile(dir_, table).empty(); }
    // What every case expects once the run is over: grande failed for the
    // idle limit, pequena written after it.
    void expectGrandeCancelledPequenaWritten(const clitest::Outcome& r) {
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(kTableFailed), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("pequena n\xc3\xa3o exportada"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "dbf" / "grande.dbf"));
        EXPECT_TRUE(fs::exists(dir_ / "dbf" / "pequena.dbf"));
        EXPECT_EQ(pelorix({"view", "--csv", "dbf\\pequena.dbf"}).out, "N\r\n1\r\n2\r\n");
        EXPECT_TRUE(logHas("Table grande not exported: No data from the server for 2 s: the statement was cancelled"))
            << clitest::slurp(dir_ / "sqlerror.log");
    }
    fs::path dir_;
};

// A limit that is no number of seconds is refused before anything is done.
TEST_F(IdleTimeout, ALimitThatIsNoNumberOfSecondsIsRefused) {
    for (const char* bad : {"-1", "dez", "2.5", ""}) {
        SCOPED_TRACE(bad);
        const clitest::Outcome r = pelorix({"export", "--idle-timeout", bad, "grande"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("--idle-timeout: informe um n\xc3\xbamero inteiro de segundos"), std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "PELORIX.DBF"));
        EXPECT_FALSE(fs::exists(dir_ / "sqlerror.log"));
    }
}

// ---- PostgreSQL: the export session's own server process is stopped.

class PgAdmin {
public:
    explicit PgAdmin(const std::string& db) {
        const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
        const std::string h = env("PELORIX_PGSQL_HOST"), p = env("PELORIX_PGSQL_PORT"),
                          u = env("PELORIX_PGSQL_USER"), pw = env("PELORIX_PGSQL_PASSWORD");
        const char* values[] = {h.c_str(), p.c_str(), u.c_str(), pw.c_str(), db.c_str(), nullptr};
        c_ = PQconnectdbParams(keys, values, 0);
    }
    ~PgAdmin() { PQfinish(c_); }
    PgAdmin(const PgAdmin&) = delete;
    PgAdmin& operator=(const PgAdmin&) = delete;
    ::testing::AssertionResult exec(const std::string& sql) {
        PGresult* r = PQexec(c_, sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << PQerrorMessage(c_);
    }
    // The first value of a query as a number, 0 without a row.
    long long number(const std::string& sql) {
        PGresult* r = PQexec(c_, sql.c_str());
        const long long n = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? std::atoll(PQgetvalue(r, 0, 0)) : 0;
        PQclear(r);
        return n;
    }

private:
    PGconn* c_;
};

// Whether SIGINT (the server's form of a cancel request) waits for `pid`.
bool interruptPending(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ShdPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGINT - 1))) != 0;
    return false;
}

TEST_F(IdleTimeout, PostgreSqlTableCancelledWhileItsServerProcessIsStoppedAndTheNextTableWritten) {
    if (env("PELORIX_PGSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    const std::string db = "dbfxt_idle_" + std::to_string(::getpid());
    PgAdmin admin(env("PELORIX_PGSQL_DATABASE"));
    ASSERT_TRUE(admin.exec("CREATE DATABASE " + db));
    struct Drop {
        PgAdmin& admin;
        std::string db;
        ~Drop() { admin.exec("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)"); }
    } drop{admin, db};
    {
        PgAdmin inDb(db);
        // More rows than the socket buffers on both sides hold.
        ASSERT_TRUE(inDb.exec("CREATE TABLE grande (n int, t text);"
                              "INSERT INTO grande SELECT n, repeat('x', 60) FROM generate_series(1, 500000) n;"
                              "CREATE TABLE pequena (n int); INSERT INTO pequena VALUES (1), (2)"));
    }
    saveProfile("POSTGRESQL", env("PELORIX_PGSQL_HOST"), env("PELORIX_PGSQL_PORT"), db, env("PELORIX_PGSQL_USER"),
                env("PELORIX_PGSQL_PASSWORD"));

    Background run(dir_, exportArgs());
    long long backend = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            backend = admin.number("SELECT pid FROM pg_stat_activity WHERE datname = '" + db +
                                   "' AND state = 'active' AND query LIKE '%select * from \"grande\"%'");
            return backend > 0;
        },
        60));
    Stopped stopped(static_cast<pid_t>(backend));
    // The limit passes, and the cancel request reaches the stopped process.
    ASSERT_TRUE(waitFor([&] { return logHas(kCancelledNow); }, 60)) << clitest::slurp(dir_ / "sqlerror.log");
    ASSERT_TRUE(waitFor([&] { return interruptPending(static_cast<pid_t>(backend)); }, 30));
    stopped.resume();
    expectGrandeCancelledPequenaWritten(run.finish(120));
}

// ---- MySQL: the relay process of the export's connection is stopped; the
// cancel (KILL QUERY) comes on a connection of its own.

// A database of the test's own with the view `grande` of endless rows (the
// sequence engine makes them: the export is in the middle of it whenever the
// connection stops) and the table `pequena`; dropped at the end.
class MySqlDatabase {
public:
    explicit MySqlDatabase(std::string db) : name(std::move(db)), m_(mysql_init(nullptr)) {
        if (!clitest::connectTestServer(m_)) {
            ADD_FAILURE() << mysql_error(m_);
            return;
        }
        for (const std::string& sql :
             {"DROP DATABASE IF EXISTS " + name, "CREATE DATABASE " + name,
              "CREATE VIEW " + name + ".grande AS SELECT seq AS n, REPEAT('x', 60) AS t FROM " + name +
                  ".seq_1_to_100000000",
              "CREATE TABLE " + name + ".pequena (n INT)", "INSERT INTO " + name + ".pequena VALUES (1), (2)"}) {
            if (mysql_query(m_, sql.c_str()) != 0) {
                ADD_FAILURE() << sql << ": " << mysql_error(m_);
                return;
            }
        }
        made_ = true;
    }
    ~MySqlDatabase() {
        mysql_query(m_, ("DROP DATABASE IF EXISTS " + name).c_str());
        mysql_close(m_);
    }
    MySqlDatabase(const MySqlDatabase&) = delete;
    MySqlDatabase& operator=(const MySqlDatabase&) = delete;
    bool made() const { return made_; }
    const std::string name;

private:
    MYSQL* m_;
    bool made_ = false;
};

TEST_F(IdleTimeout, MySqlTableCancelledWhileItsConnectionIsStoppedAndTheNextTableWritten) {
    if (env("PELORIX_MYSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    const MySqlDatabase db("dbfxt_idle_" + std::to_string(::getpid()));
    ASSERT_TRUE(db.made());
    clitest::RelayProcess relay(std::stoi(env("PELORIX_MYSQL_PORT")));
    ASSERT_GT(relay.port(), 0);
    saveProfile("MYSQL", "127.0.0.1", std::to_string(relay.port()), db.name, env("PELORIX_MYSQL_USER"),
                env("PELORIX_MYSQL_PASSWORD"));
    const size_t first = relay.connections().size();
    Background run(dir_, exportArgs());
    // The export's connection is the first it makes.
    ASSERT_TRUE(waitFor([&] { return exporting("grande") && relay.connections().size() > first; }, 60));
    Stopped stopped(relay.connections()[first].pid);
    ASSERT_TRUE(waitFor([&] { return logHas(kCancelledNow); }, 60)) << clitest::slurp(dir_ / "sqlerror.log");
    stopped.resume();
    expectGrandeCancelledPequenaWritten(run.finish(120));
}

// A connection that stays stopped: the cancel cannot end the statement, so
// its connection is cut after the grace period; the export does not hang, and
// the tables after it are reported as not reached.
TEST_F(IdleTimeout, MySqlConnectionThatStaysStoppedIsCutAndTheRunEnds) {
    if (env("PELORIX_MYSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    const MySqlDatabase db("dbfxt_idlecut_" + std::to_string(::getpid()));
    ASSERT_TRUE(db.made());
    clitest::RelayProcess relay(std::stoi(env("PELORIX_MYSQL_PORT")));
    ASSERT_GT(relay.port(), 0);
    saveProfile("MYSQL", "127.0.0.1", std::to_string(relay.port()), db.name, env("PELORIX_MYSQL_USER"),
                env("PELORIX_MYSQL_PASSWORD"));
    const size_t first = relay.connections().size();
    Background run(dir_, exportArgs());
    ASSERT_TRUE(waitFor([&] { return exporting("grande") && relay.connections().size() > first; }, 60));
    Stopped stopped(relay.connections()[first].pid);
    const clitest::Outcome r = run.finish(120);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(kTableFailed), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tabela pequena n\xc3\xa3o exportada: a conex\xc3\xa3o com o servidor foi perdida"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "dbf" / "grande.dbf"));
    EXPECT_FALSE(fs::exists(dir_ / "dbf" / "pequena.dbf"));
}

// ---- Firebird: the relay process of the export's attachment is stopped;
// the cancel (fb_cancel_operation) travels on that attachment itself. With
// a code page chosen the tables are read through a second attachment, in
// UTF8: the one the watch must cancel.

TEST_F(IdleTimeout, FirebirdTableCancelledWhileItsConnectionIsStoppedAndTheNextTableWritten) {
    if (env("PELORIX_FIREBIRD_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    const std::string path = env("PELORIX_FIREBIRD_DIR") + "/idle_" + std::to_string(::getpid()) + ".fdb";
    const std::string direct = env("PELORIX_FIREBIRD_HOST") + "/" + env("PELORIX_FIREBIRD_PORT") + ":" + path;
    // Some sixteen million rows from the system's own table: the export is
    // in the middle of them whenever the connection stops.
    const std::string made = clitest::isql("create database '" + direct + "';\n"
                                           "create view grande (a, b, c) as select cast(t1.rdb$type as integer), "
                                           "cast(t2.rdb$type as integer), cast(t3.rdb$type as integer) "
                                           "from rdb$types t1, rdb$types t2, rdb$types t3;\n"
                                           "create table pequena (n integer);\n"
                                           "insert into pequena values (1);\n"
                                           "insert into pequena values (2);\n"
                                           "commit;\n");
    struct Drop {
        std::string direct;
        ~Drop() { clitest::isql("drop database;\n", direct); }
    } drop{direct};
    ASSERT_EQ(made.find("failed"), std::string::npos) << made;

    clitest::RelayProcess relay(std::stoi(env("PELORIX_FIREBIRD_PORT")));
    ASSERT_GT(relay.port(), 0);
    saveProfile("FIREBIRD", "127.0.0.1/" + std::to_string(relay.port()), "", path, env("PELORIX_FIREBIRD_USER"),
                env("PELORIX_FIREBIRD_PASSWORD"));
    const struct {
        std::vector<std::string> options;
        bool latest;  // the tables are read by the latest attachment the run made, else by its first
    } cases[] = {{{}, false}, {{"--code-page", "850"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latest);
        std::error_code ec;
        fs::remove(dir_ / "sqlerror.log", ec);
        const size_t first = relay.connections().size();
        Background run(dir_, exportArgs(c.options));
        ASSERT_TRUE(waitFor([&] { return exporting("grande") && relay.connections().size() > first + c.latest; }, 60));
        const auto made = relay.connections();
        Stopped stopped(c.latest ? made.back().pid : made[first].pid);
        ASSERT_TRUE(waitFor([&] { return logHas(kCancelledNow); }, 60)) << clitest::slurp(dir_ / "sqlerror.log");
        stopped.resume();
        expectGrandeCancelledPequenaWritten(run.finish(120));
    }
}

}  // namespace
