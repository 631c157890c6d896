// Ctrl-C (SIGINT) and SIGTERM sent to the real binary: during an export, in
// the middle of a large table, on each kind of server, and while a client
// library is still connecting to a server that never answers. The program
// ends with status 2 and says so; the table it was writing is finished or
// not there at all, never torn.
#include "run_pelorix.h"
#include "test_mariadb.h"
#include "whole_table.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <libpq-fe.h>
#include <mysql.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace pelorix;

namespace {

// Stops a running pelorix with signals and checks what it leaves behind: exit status, messages,
// files and JSON summary. Both tests take a case directory from the fixture, save a server profile
// there with a first pelorix run, then start a second run through runSignalled, whose ready
// callback decides when the signals go out. For the connect test that moment is a client queued on
// SilentListener; for the table test it is a work file that has grown far enough.
// LargeTableDatabase supplies the real tables through each server's own client and drops them when
// the test ends. The password reaches the later run through PELORIX_PASSWORD, which stays set
// until TearDown.
std::string env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

// Labels the traces of failed cases. Anything but SIGINT comes out as SIGTERM, so a case with a
// third signal needs a branch here.
const char* signalName(int sig) { return sig == SIGINT ? "SIGINT" : "SIGTERM"; }

class StopBySignal : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelorix-stop-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why it gets the string's
        // writable buffer and why dir_ is assigned only afterwards. If it fails, the assertion
        // leaves SetUp with dir_ still empty.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        ::unsetenv("PELORIX_PASSWORD");
        // With an error_code, remove_all reports a failure without throwing, so a file that cannot
        // be deleted does not turn into a test failure.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A fresh working directory for one case.
    fs::path caseDir(const std::string& name) {
        const fs::path d = dir_ / name;
        // Creates the case directory and its dbf folder in one call. The table test writes its
        // earlier grande.dbf into that folder before pelorix has run, and an ofstream does not
        // create missing directories.
        fs::create_directories(d / "dbf");
        return d;
    }
    fs::path dir_;
};

// Saves a profile of `kind` in `dir`; `host` may carry Firebird's "/port".
::testing::AssertionResult saveProfile(const fs::path& dir, const std::string& kind, const std::string& host,
                                       const std::string& port, const std::string& database, const std::string& user,
                                       const std::string& password) {
    ::setenv("PELORIX_PASSWORD", password.c_str(), 1);
    // The directory is passed twice, as -C and as the working directory of the run. The password
    // also goes two ways: as a line on standard input for this command, and in PELORIX_PASSWORD,
    // which child processes inherit, for the runs that follow.
    std::vector<std::string> args{"-C", dir.string(), "profile", "set", "--kind", kind, "--host", host};
    if (!port.empty()) args.insert(args.end(), {"--port", port});
    args.insert(args.end(), {"--database", database, "--user", user, "--password-stdin"});
    const clitest::Outcome r = clitest::runPelorix(dir, args, password + "\n");
    // 2: saved, but no credential store here (the password comes from PELORIX_PASSWORD).
    if (r.status == 0 || r.status == 2) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "profile set: " << r.status << " " << r.out << r.err;
}

// ---- A listener that takes connections and never answers.

class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zero-initialising the address leaves the port at 0, which asks the kernel for a free
        // one. getsockname then reads back the port really given, so runs side by side do not
        // compete for a fixed number.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // port_ is set only when all the steps succeed. After a failure it keeps its 0, which the
        // test checks before using the listener.
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The object owns the descriptor and closes it in its destructor; a copy would close the same
    // number a second time.
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }
    // A client's connection waits in the queue: the client is connecting.
    bool connectionWaiting() const {
        // A listening socket polls as readable once a completed connection is queued. The kernel
        // finishes the TCP handshake without accept(), so the client gets its connection and then
        // waits for an answer. The timeout of 0 makes this a plain question that does not hold up
        // runSignalled's loop.
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(StopBySignal, ASignalDuringTheConnectSaysTheCommandWasStopped) {
    // `said` is looked for in standard error with its newline, so the message has to end its line
    // there.
    struct Case {
        const char* kind;
        const char* command;
        int sig;
        const char* said;
    };
    // The expected text follows the command, not the signal or the server kind: export gives the
    // same sentence for SIGINT and for SIGTERM.
    const Case cases[] = {
        {"FIREBIRD", "export", SIGINT, "pelorix: exportação interrompida pelo usuário\n"},
        {"FIREBIRD", "test", SIGTERM, "pelorix: teste de conexão interrompido pelo usuário\n"},
        {"MYSQL", "export", SIGTERM, "pelorix: exportação interrompida pelo usuário\n"},
        {"POSTGRESQL", "export", SIGINT, "pelorix: exportação interrompida pelo usuário\n"},
        {"POSTGRESQL", "tables", SIGTERM, "pelorix: listagem de tabelas interrompida pelo usuário\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.command + " " + signalName(c.sig));
        const fs::path d = caseDir("connect" + std::to_string(++n));
        // A new listener for each case starts with an empty queue. With a shared one, the
        // connection left by the previous case would make connectionWaiting() true before the new
        // program had connected.
        SilentListener server;
        ASSERT_NE(server.port(), 0);
        const std::string port = std::to_string(server.port());
        const bool firebird = std::string(c.kind) == "FIREBIRD";
        ASSERT_TRUE(saveProfile(d, c.kind, firebird ? "127.0.0.1/" + port : "127.0.0.1", firebird ? "" : port,
                                firebird ? "/nowhere/base.fdb" : "base", "ana", "pw"));
        std::vector<std::string> args{"-C", d.string(), c.command};
        if (std::string(c.command) == "export") args.push_back("--all");
        // The client libraries' connect timeouts are 30 s: a run still going
        // after 20 s did not stop.
        const clitest::Signalled r =
            clitest::runSignalled(d, args, [&server] { return server.connectionWaiting(); }, {c.sig}, 20);
        // A run that had to be killed after 20 s reports -1, and so does one that died of the
        // signal itself, so 2 proves that the program handled the signal and exited by itself.
        // endSignal in the message tells those two failures apart.
        EXPECT_EQ(r.status, 2) << "ended by signal " << r.endSignal << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // The stop must not be presented as a failed connection, nor leave an error log behind.
        EXPECT_EQ(r.out.find("Não Conectou"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(d / "Error.log"));
    }
}

// ---- An export stopped in the middle of a large table.

constexpr int kLargeRows = 60000;
// The SQL pads this text to 150 characters with dots. With kLargeRows rows that is 60000 x 150 =
// 9,000,000 characters of text, against the 262,144 bytes at which the signal is sent.
constexpr const char* kFiller = "150 characters of text per row make the table large enough to be caught in the middle";

// The servers' own clients make the tables, independent of the code under test.
std::string isqlFb(const std::string& script, const std::string& attach = "") {
    // The process id in the name keeps test programs running at the same time from overwriting
    // each other's script.
    const fs::path file = fs::temp_directory_path() / ("pelorix-stop-" + std::to_string(::getpid()) + ".sql");
    std::ofstream(file) << script;
    // Standard error is merged into the returned text, since the caller detects errors by
    // searching that text. timeout ends an isql that hangs after 120 s.
    const std::string cmd = "timeout 120 isql-fb -q -user '" + env("PELORIX_FIREBIRD_USER") + "' -password '" +
                            env("PELORIX_FIREBIRD_PASSWORD") + "' " + attach + " -i " + file.string() + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
        ::pclose(p);
    }
    fs::remove(file);
    return out;
}

::testing::AssertionResult pgRun(const std::string& db, const std::vector<std::string>& statements) {
    const std::string conn = "host=" + env("PELORIX_PGSQL_HOST") + " port=" + env("PELORIX_PGSQL_PORT") +
                             " user=" + env("PELORIX_PGSQL_USER") + " password=" + env("PELORIX_PGSQL_PASSWORD") +
                             " dbname=" + db;
    PGconn* c = PQconnectdb(conn.c_str());
    std::string why;
    // Statements go out one PQexec at a time because CREATE DATABASE is refused inside a
    // transaction block, and several statements in one call would form one. The loop runs on after
    // a failure but keeps the first error. If the connection failed, PQexec returns null, which
    // PQresultStatus reports as a fatal error, so that case is caught here too.
    for (const std::string& sql : statements) {
        PGresult* r = PQexec(c, sql.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK && why.empty())
            why = sql + ": " + PQerrorMessage(c);
        PQclear(r);
    }
    PQfinish(c);
    return why.empty() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << why;
}

::testing::AssertionResult myRun(const std::vector<std::string>& statements) {
    MYSQL* m = mysql_init(nullptr);
    std::string why;
    if (!clitest::connectTestServer(m))
        why = mysql_error(m);
    // Once `why` holds an error, from the connection or an earlier statement, the remaining
    // statements are skipped. USE therefore takes effect before the CREATE TABLE statements that
    // rely on it.
    for (const std::string& sql : statements)
        if (why.empty() && mysql_query(m, sql.c_str()) != 0) why = sql + ": " + mysql_error(m);
    mysql_close(m);
    return why.empty() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << why;
}

// A database on the server of `kind` holding GRANDE (kLargeRows rows) and
// PEQUENA (one row), dropped at the end; `database` is what a profile names.
class LargeTableDatabase {
public:
    explicit LargeTableDatabase(const std::string& kind) : kind_(kind) {
        // One name per process and server. The destructor drops the database by the same name, so
        // an instance must not share its kind with another one alive in this process.
        const std::string name = "dbfxt_stop_" + std::to_string(::getpid());
        const std::string filler = "'" + std::string(kFiller) + "'";
        const std::string rows = std::to_string(kLargeRows);
        if (kind_ == "FIREBIRD") {
            database_ = env("PELORIX_FIREBIRD_DIR") + "/" + name + ".fdb";
            const std::string out = isqlFb(
                "create database '" + attach() + "' default character set UTF8;\n"
                "create table grande (n integer, t varchar(200));\n"
                "create table pequena (n integer);\n"
                "commit;\n"
                "insert into grande select 1, rpad(" + filler + ", 150, '.') from rdb$types a, rdb$types b rows " +
                rows + ";\n"
                "insert into pequena values (1);\n"
                "commit;\n");
            // isql reports an error in its output as "Statement failed", so the text is searched
            // for that word, and the whole output becomes the failure message.
            made_ = out.find("failed") == std::string::npos ? ::testing::AssertionSuccess()
                                                            : ::testing::AssertionFailure() << out;
        } else if (kind_ == "POSTGRESQL") {
            database_ = name;
            // A PostgreSQL connection belongs to one database. The new one is therefore created
            // from the configured database, and the tables are made over a second connection to
            // it.
            made_ = pgRun(env("PELORIX_PGSQL_DATABASE"), {"CREATE DATABASE " + name});
            if (made_)
                made_ = pgRun(name, {"CREATE TABLE grande AS SELECT g AS n, rpad(" + filler +
                                         ", 150, '.') AS t FROM generate_series(1, " + rows + ") g",
                                     "CREATE TABLE pequena AS SELECT 1 AS n"});
        } else {
            database_ = name;
            // seq_1_to_N: MariaDB's sequence engine, in the current database.
            made_ = myRun({"DROP DATABASE IF EXISTS " + name, "CREATE DATABASE " + name, "USE " + name,
                           "CREATE TABLE grande AS SELECT seq AS n, RPAD(" + filler + ", 150, '.') AS t FROM seq_1_to_" +
                               rows,
                           "CREATE TABLE pequena AS SELECT 1 AS n"});
        }
    }
    ~LargeTableDatabase() {
        // Firebird drops the database a client is attached to, hence the attach string. PostgreSQL
        // has to be asked from another database, and FORCE ends sessions still open on the dropped
        // one.
        if (kind_ == "FIREBIRD") isqlFb("drop database;\n", attach());
        else if (kind_ == "POSTGRESQL")
            pgRun(env("PELORIX_PGSQL_DATABASE"), {"DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)"});
        else myRun({"DROP DATABASE IF EXISTS " + database_});
    }
    LargeTableDatabase(const LargeTableDatabase&) = delete;
    LargeTableDatabase& operator=(const LargeTableDatabase&) = delete;

    const ::testing::AssertionResult& made() const { return made_; }
    ::testing::AssertionResult saveProfileIn(const fs::path& dir) const {
        if (kind_ == "FIREBIRD")
            return saveProfile(dir, kind_, env("PELORIX_FIREBIRD_HOST") + "/" + env("PELORIX_FIREBIRD_PORT"), "",
                               database_, env("PELORIX_FIREBIRD_USER"), env("PELORIX_FIREBIRD_PASSWORD"));
        // The variables for PostgreSQL are spelled PELORIX_PGSQL_..., while the profile takes the
        // kind as POSTGRESQL. MySQL uses one word for both.
        const std::string k = kind_ == "POSTGRESQL" ? "PGSQL" : "MYSQL";
        return saveProfile(dir, kind_, env("PELORIX_" + k + "_HOST"), env("PELORIX_" + k + "_PORT"), database_,
                           env("PELORIX_" + k + "_USER"), env("PELORIX_" + k + "_PASSWORD"));
    }

private:
    // Gives the "host/port:path" form, used in CREATE DATABASE and on isql's command line. It
    // reads database_, which must be set first.
    std::string attach() const {
        return env("PELORIX_FIREBIRD_HOST") + "/" + env("PELORIX_FIREBIRD_PORT") + ":" + database_;
    }
    std::string kind_, database_;
    ::testing::AssertionResult made_ = ::testing::AssertionFailure();
};


TEST_F(StopBySignal, ASignalInTheMiddleOfATableFinishesItAndStopsTheRun) {
    struct Case {
        const char* kind;
        std::vector<int> sent;
    };
    const Case cases[] = {
        {"FIREBIRD", {SIGINT}},
        {"FIREBIRD", {SIGTERM}},
        {"POSTGRESQL", {SIGTERM}},
        {"MYSQL", {SIGTERM}},
        {"MYSQL", {SIGTERM, SIGINT}},  // the second ends the program at once
    };
    const std::string previous = "an earlier grande.dbf";
    std::map<std::string, std::unique_ptr<LargeTableDatabase>> databases;  // one per kind, made when first needed
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + signalName(c.sent.front()) + " x" + std::to_string(c.sent.size()));
        const std::string server = std::string(c.kind) == "POSTGRESQL" ? "PGSQL" : c.kind;
        // Without a host variable the case is passed over, not failed. This comes before
        // LargeTableDatabase is made, as its helpers need the connection variables;
        // connectTestServer, for one, converts the port with std::stoul, which throws on an empty
        // string.
        if (env("PELORIX_" + server + "_HOST").empty()) {
            std::printf("skipped: needs the servers of scripts/with-servers.sh\n");
            continue;
        }
        const fs::path d = caseDir("table" + std::to_string(++n));
        // A reference to the map's slot, null at first. Cases of the same kind reuse the database
        // made by the first of them, and the map drops them all when the test ends.
        std::unique_ptr<LargeTableDatabase>& made = databases[c.kind];
        if (!made) made = std::make_unique<LargeTableDatabase>(c.kind);
        const LargeTableDatabase& db = *made;
        ASSERT_TRUE(db.made());
        ASSERT_TRUE(db.saveProfileIn(d));
        // Puts an older table in the place of the result, so the checks can tell an untouched file
        // from a replaced one.
        std::ofstream(d / "dbf" / "grande.dbf") << previous;
        // Ready once the new file is being written, a good way from its end.
        auto writing = [&d] {
            // On an error file_size returns the largest possible value, which would pass the size
            // test. `ec` is therefore tested after it, and the order of the conditions matters.
            // The file may well vanish between being found and being measured.
            std::error_code ec;
            const fs::path work = clitest::exportWorkFile(d, "grande");
            return !work.empty() && fs::file_size(work, ec) >= 256 * 1024 && !ec;
        };
        const clitest::Signalled r =
            clitest::runSignalled(d, {"-C", d.string(), "export", "--json", "grande", "pequena"}, writing, c.sent, 120);
        const fs::path done = d / "dbf" / "grande.dbf";
        if (c.sent.size() == 1) {
            EXPECT_EQ(r.status, 2) << "ended by signal " << r.endSignal << "\n" << r.out << r.err;
            // The signal arrives while grande is being written, so the program completes that
            // table and names pequena as the one left out.
            EXPECT_NE(r.err.find("pelorix: tabela pequena não exportada: exportação interrompida pelo usuário\n"),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(clitest::wholeTable(done, kLargeRows));
            EXPECT_FALSE(fs::exists(d / "dbf" / "pequena.dbf"));
            EXPECT_FALSE(fs::exists(d / "dbf" / ".export"));
            // The summary tells the same: the table finished, the next one stopped.
            const nlohmann::json summary = nlohmann::json::parse(r.out, nullptr, false);
            // Parsing was told not to throw, so bad JSON arrives as a discarded value. The test
            // stops here, showing the raw output, before any member is read.
            ASSERT_FALSE(summary.is_discarded()) << r.out;
            EXPECT_EQ(summary["status"], "stopped");
            EXPECT_EQ(summary["exit_code"], 2);
            // Fatal, because the lines below index both entries. They come in the order of the
            // command line: grande, then pequena.
            ASSERT_EQ(summary["tables"].size(), 2u) << r.out;
            EXPECT_EQ(summary["tables"][0]["status"], "exported");
            EXPECT_EQ(summary["tables"][0]["rows"], kLargeRows);
            EXPECT_EQ(summary["tables"][1]["name"], "pequena");
            EXPECT_EQ(summary["tables"][1]["status"], "stopped");
            EXPECT_EQ(summary["tables"][1]["reason"], "exportação interrompida pelo usuário");
        } else {
            // Signals pending together arrive lowest number first: either may be the second.
            EXPECT_TRUE(r.endSignal == c.sent.front() || r.endSignal == c.sent.back())
                << r.endSignal << " " << r.status << "\n" << r.out << r.err;
            // The old file, or the whole new one: never a part.
            if (clitest::slurp(done) != previous) {
                // Reached when the new file had already replaced the old one before the second
                // signal took effect; it must then hold all its rows.
                EXPECT_TRUE(clitest::wholeTable(done, kLargeRows));
            }
        }
        EXPECT_FALSE(fs::exists(d / "Error.log"));
    }
}

}  // namespace
