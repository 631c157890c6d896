// pelorix export's row figures and --jobs, with the real binary against the
// test MariaDB: the figures on a terminal (a pseudo-terminal), one plain line
// per table elsewhere, nothing with -q; several tables at once writing the
// same bytes and the same log as one after another; Ctrl-C during them; and
// --jobs values refused before any connection.
#include "run_pelorix.h"
#include "test_mariadb.h"
#include "whole_table.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace pelorix;

namespace {

using clitest::env;

// Rows that the server sends slowly (a sleep per row): about a second for
// the table, so that its figures are shown while it is written.
constexpr int kSlowRows = 5000;
const std::string kSlowView = "select seq as n, sleep(0.00015) as s from seq_1_to_" + std::to_string(kSlowRows);

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The log without the date and time that begin each line.
std::string undated(const std::string& log) {
    static const std::regex stamp(R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d: )");
    std::string out;
    for (const std::string& l : linesOf(log)) out += std::regex_replace(l, stamp, "") + "\n";
    return out;
}

size_t characters(const std::string& utf8) {
    size_t n = 0;
    for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

class RowsAndJobs : public ::testing::Test {
protected:
    void SetUp() override {
        if (env("PELORIX_MYSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
        std::string tmpl = (fs::temp_directory_path() / "pelorix-jobs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        db_ = "dbfxt_jobs_" + std::to_string(::getpid());
        m_ = mysql_init(nullptr);
        ASSERT_TRUE(clitest::connectTestServer(m_)) << mysql_error(m_);
        sql("DROP DATABASE IF EXISTS " + db_);
        sql("CREATE DATABASE " + db_);
        sql("USE " + db_);
        ::setenv("PELORIX_PASSWORD", env("PELORIX_MYSQL_PASSWORD").c_str(), 1);
        ASSERT_LE(pelorix({"profile", "set", "--kind", "MYSQL", "--host", env("PELORIX_MYSQL_HOST"), "--port",
                           env("PELORIX_MYSQL_PORT"), "--database", db_, "--user", env("PELORIX_MYSQL_USER")})
                      .status,
                  2);
    }
    void TearDown() override {
        if (m_ != nullptr) {
            mysql_query(m_, ("DROP DATABASE IF EXISTS " + db_).c_str());
            mysql_close(m_);
        }
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    void sql(const std::string& statement) { ASSERT_EQ(mysql_query(m_, statement.c_str()), 0) << mysql_error(m_); }

    // Tables of several shapes; numbers too wide for their field give each
    // table but t3 and t4 lines of its own in sqlerror.log and warnings.
    void makeTables() {
        sql("CREATE TABLE t1 (n INT, d DECIMAL(30,0), e DECIMAL(30,0), txt TEXT, v VARCHAR(30))");
        sql("INSERT INTO t1 SELECT seq, IF(seq % 7 = 0, 1e24, seq), IF(seq % 11 = 0, -1e24, 0), "
            "REPEAT(CONCAT('linha ', seq, ' '), seq % 40), CONCAT('v', seq) FROM seq_1_to_3000");
        sql("CREATE TABLE t2 (d DECIMAL(30,0), dt DATE, f DOUBLE)");
        sql("INSERT INTO t2 SELECT IF(seq % 3 = 0, 1e25, seq), '2024-01-31' + INTERVAL seq DAY, seq / 7 "
            "FROM seq_1_to_500");
        sql("CREATE TABLE t3 (v VARCHAR(200))");
        sql("INSERT INTO t3 SELECT REPEAT('abc', seq % 60) FROM seq_1_to_2000");
        sql("CREATE TABLE t4 (n INT)");
        sql("CREATE TABLE t5 (a DECIMAL(28,0), b DECIMAL(28,0))");
        sql("INSERT INTO t5 SELECT 1e22, IF(seq > 50, 1e23, 1) FROM seq_1_to_100");
    }

    clitest::Outcome pelorix(std::vector<std::string> args) {
        args.insert(args.begin(), {"-C", dir_.string()});
        return clitest::runPelorix(dir_, args);
    }

    // Every file of dbf (the work folder aside) and its bytes.
    std::map<std::string, std::string> tableFiles() const {
        std::map<std::string, std::string> files;
        for (const std::string& name : clitest::fileNamesIn(dir_ / "dbf"))
            files[name] = clitest::slurp(dir_ / "dbf" / name);
        return files;
    }

    // Runs pelorix ARGS on a pseudo-terminal `columns` wide (its standard
    // input, output and error) and returns what it wrote there.
    std::string onTerminal(std::vector<std::string> args, unsigned short columns) {
        args.insert(args.begin(), {clitest::pelorixBinary(), "-C", dir_.string()});
        struct winsize size {};
        size.ws_col = columns;
        size.ws_row = 24;
        int master = -1;
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        std::string out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) out.append(buf, static_cast<size_t>(n));
            else if (n < 0 && errno == EINTR) continue;
            else break;  // EIO: the program has ended and closed the terminal
        }
        ::close(master);
        int st = 0;
        ::waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << out;
        return out;
    }

    fs::path dir_;
    std::string db_;
    MYSQL* m_ = nullptr;
};

// A listener on loopback that takes connections and never answers.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }
    // Whether some connection has come since the listener opened.
    bool connected() {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return false;
        ::close(c);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace

TEST_F(RowsAndJobs, JobsWriteTheBytesTheLogAndTheWarningsOfARunOfOneTableAfterAnother) {
    makeTables();
    // Names as a script passes them, one chosen twice and one that no file can carry.
    sql("CREATE TABLE `bad-name` (n INT)");
    const std::vector<std::string> tables = {"export", "t1", "t2", "bad-name", "t3", "T1", "t4", "t5"};
    // A first run creates the management tables, which then are tables of their own.
    ASSERT_EQ(pelorix(tables).status, 2);
    fs::remove(dir_ / "sqlerror.log");
    const clitest::Outcome one = pelorix(tables);
    ASSERT_EQ(one.status, 2) << one.err;  // bad-name is not exported
    const std::map<std::string, std::string> files = tableFiles();
    const std::string log = undated(clitest::slurp(dir_ / "sqlerror.log"));
    ASSERT_NE(files.find("t1.fpt"), files.end());
    ASSERT_NE(log.find("Table : t5"), std::string::npos) << log;
    for (const char* jobs : {"2", "4", "64"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        fs::remove_all(dir_ / "dbf");
        fs::remove(dir_ / "sqlerror.log");
        std::vector<std::string> args = tables;
        args.insert(args.end(), {"--jobs", jobs});
        const clitest::Outcome many = pelorix(args);
        EXPECT_EQ(many.status, one.status) << many.err;
        const std::map<std::string, std::string> now = tableFiles();
        ASSERT_EQ(now.size(), files.size());
        for (const auto& [name, bytes] : files) {
            ASSERT_TRUE(now.count(name)) << name;
            EXPECT_TRUE(now.at(name) == bytes) << name << " differs";  // cmp, not a diff of megabytes
        }
        // The same lines in the same order: each table's lines together, in table order.
        EXPECT_EQ(undated(clitest::slurp(dir_ / "sqlerror.log")), log);
        EXPECT_EQ(many.out, one.out);
        std::string warnings, oneWarnings;
        for (const std::string& l : linesOf(many.err)) if (l.rfind("pelorix:", 0) == 0) warnings += l + "\n";
        for (const std::string& l : linesOf(one.err)) if (l.rfind("pelorix:", 0) == 0) oneWarnings += l + "\n";
        EXPECT_EQ(warnings, oneWarnings);
        EXPECT_NE(warnings.find("tabela bad-name não exportada"), std::string::npos) << warnings;
        EXPECT_FALSE(fs::exists(dir_ / "dbf" / ".export" / ("run-" + std::to_string(::getpid()))));
    }
}

TEST_F(RowsAndJobs, RowsOnATerminalOnePlainLinePerTableElsewhereNothingWhenQuiet) {
    sql("CREATE VIEW slow1 AS " + kSlowView);
    sql("CREATE VIEW slow2 AS " + kSlowView);
    sql("CREATE TABLE quick (n INT)");
    sql("INSERT INTO quick SELECT seq FROM seq_1_to_10");

    // A terminal: the busy line is rewritten in place with the rows, their
    // rate and the time, and never wraps.
    const std::string wide = onTerminal({"export", "slow1", "quick"}, 200);
    static const std::regex figures(
        "\r\033\\[KAguarde, Exportando Tabela\\.:   50 % - slow1 - [0-9.]+ linhas, [0-9.]+ linhas/s, 0:0[0-9]");
    EXPECT_TRUE(std::regex_search(wide, figures)) << wide;
    EXPECT_EQ(wide.find("quick -"), std::string::npos);  // ten rows: done before a figure is due
    // Several tables at once share the one busy line; cut to the width, it
    // still rewrites in place.
    const std::string narrow = onTerminal({"export", "slow1", "slow2", "--jobs", "2"}, 50);
    size_t busy = 0, cut = 0;
    std::string segment;
    for (const std::string& l : linesOf(narrow)) {
        std::istringstream parts(l);
        while (std::getline(parts, segment, '\r')) {
            if (segment.rfind("\033[K", 0) != 0) continue;  // a message, not the busy line
            segment.erase(0, 3);
            ++busy;
            cut += characters(segment) == 49;
            EXPECT_LT(characters(segment), 50u) << segment;
        }
    }
    EXPECT_GT(busy, 3u) << narrow;
    EXPECT_GT(cut, 0u) << narrow;
    EXPECT_NE(narrow.find("Aguarde, Exportando Tabelas.: slow1 "), std::string::npos) << narrow;

    // Not a terminal: each table's one line, no figures, nothing mid-line.
    for (const char* jobs : {"1", "2"}) {
        const clitest::Outcome r = pelorix({"export", "slow1", "quick", "slow2", "--jobs", jobs});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find('\r'), std::string::npos);
        EXPECT_EQ(r.err.find("linhas"), std::string::npos) << r.err;
        for (const char* table : {"slow1", "quick", "slow2"}) {
            size_t count = 0;
            for (const std::string& l : linesOf(r.err)) count += l.size() > 6 && l.find(std::string(" - ") + table) != std::string::npos;
            EXPECT_EQ(count, 1u) << "--jobs " << jobs << ", " << table << ":\n" << r.err;
        }
        EXPECT_TRUE(clitest::wholeTable(dir_ / "dbf" / "slow2.dbf", kSlowRows));
    }

    // -q: nothing at all, on a terminal either.
    const clitest::Outcome quiet = pelorix({"-q", "export", "slow1", "quick", "--jobs", "2"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");
    const std::string quietTerminal = onTerminal({"-q", "export", "slow1"}, 80);
    EXPECT_EQ(quietTerminal.find("linhas"), std::string::npos) << quietTerminal;
    EXPECT_EQ(quietTerminal.find("Exportando"), std::string::npos) << quietTerminal;
}

// Ctrl-C while two tables are written at once: both are finished, the
// others are named as stopped, nothing is left in the work folder.
TEST_F(RowsAndJobs, CtrlCFinishesTheRunningTablesAndStartsNoOther) {
    for (const char* v : {"slow1", "slow2", "slow3", "slow4"}) sql(std::string("CREATE VIEW ") + v + " AS " + kSlowView);
    const fs::path in = dir_ / "in.txt", out = dir_ / "out.txt", err = dir_ / "err.txt";
    std::ofstream(in) << "";
    const pid_t pid =
        clitest::spawnPelorix(dir_, {"-C", dir_.string(), "export", "slow1", "slow2", "slow3", "slow4", "--jobs", "2"},
                              in, out, err);
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((clitest::exportWorkFile(dir_, "slow1").empty() || clitest::exportWorkFile(dir_, "slow2").empty()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(clitest::exportWorkFile(dir_, "slow2").empty()) << clitest::slurp(err);
    ::kill(pid, SIGINT);
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 2);
    const std::string stderrText = clitest::slurp(err);
    EXPECT_TRUE(clitest::wholeTable(dir_ / "dbf" / "slow1.dbf", kSlowRows));
    EXPECT_TRUE(clitest::wholeTable(dir_ / "dbf" / "slow2.dbf", kSlowRows));
    for (const char* stopped : {"slow3", "slow4"}) {
        EXPECT_FALSE(fs::exists(dir_ / "dbf" / (std::string(stopped) + ".dbf")));
        EXPECT_NE(stderrText.find(std::string("tabela ") + stopped + " não exportada: exportação interrompida pelo usuário"),
                  std::string::npos)
            << stderrText;
    }
    const std::string log = clitest::slurp(dir_ / "sqlerror.log");
    EXPECT_LT(log.find("Table slow3 not exported"), log.find("Table slow4 not exported")) << log;
    EXPECT_TRUE(clitest::fileNamesIn(dir_ / "dbf" / ".export").empty());
    std::error_code ec;
    for (fs::directory_iterator it(dir_ / "dbf" / ".export", ec), end; !ec && it != end; it.increment(ec))
        ADD_FAILURE() << "left in the work folder: " << it->path();
}

TEST_F(RowsAndJobs, JobsOutsideOneToSixtyFourAreRefusedBeforeAnyConnection) {
    SilentListener server;
    ASSERT_GT(server.port(), 0);
    ASSERT_LE(pelorix({"profile", "set", "--kind", "MYSQL", "--host", "127.0.0.1", "--port",
                       std::to_string(server.port()), "--database", "d", "--user", "u"})
                  .status,
              2);
    struct Case {
        const char* value;
        const char* message;
    } cases[] = {
        {"0", "--jobs 0 não exportaria nada: informe de 1 a 64 tabelas ao mesmo tempo"},
        {"000", "--jobs 000 não exportaria nada: informe de 1 a 64 tabelas ao mesmo tempo"},
        {"65", "--jobs 65 passa do máximo de 64: informe de 1 a 64 tabelas ao mesmo tempo"},
        {"99999999999999999999", "--jobs 99999999999999999999 passa do máximo de 64"},
        {"dois", "--jobs dois não é um número inteiro: informe de 1 a 64 tabelas ao mesmo tempo"},
        {"1.5", "--jobs 1.5 não é um número inteiro"},
        {"", "--jobs  não é um número inteiro"},
    };
    for (const Case& c : cases) {
        const clitest::Outcome r = pelorix({"export", "--all", "--jobs", c.value});
        EXPECT_EQ(r.status, 1) << c.value;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.value << ": " << r.err;
        EXPECT_FALSE(server.connected()) << "--jobs " << c.value << " made a connection";
    }
    EXPECT_FALSE(fs::exists(dir_ / "dbf" / ".export"));
}
