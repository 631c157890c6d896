// pelorix profile / profile set / export: the real binary in a directory of
// the test's own; the export cases run against the test MariaDB server.
#include "table/table_ops.h"
#include "run_pelorix.h"
#include "test_mariadb.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace pelorix;

namespace {

using clitest::env;

// Every test drives the real binary in a temporary directory of its own, through pelorix(), and
// then looks at what the run left: exit status, printed text, the bytes of PELORIX.DBF, the files
// under dbf. Some tests also open the settings table in this process, which is why the fixture
// closes work areas as well as removing files.
class ProfileAndExportCommands : public ::testing::Test {
protected:
    // The environment outlives a test when several run in one process, so a PELORIX_PASSWORD set
    // by an earlier test is cleared here; a test that needs it sets it again.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelorix-cli-XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs the string's own writable buffer;
        // afterwards tmpl holds the real path. dir_ is assigned only when that succeeded.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        ::unsetenv("PELORIX_PASSWORD");
    }
    void TearDown() override {
        // Tables that a test opened in this process, or left open when an ASSERT ended it early,
        // are closed before their files are removed. The error_code overload keeps a failed
        // removal from throwing out of the teardown.
        DBCLOSEALL();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs pelorix -C dir ARGS with `input` on standard input.
    clitest::Outcome pelorix(std::vector<std::string> args, const std::string& input = "") {
        // args is a copy, so the options go in front without touching the caller's vector:
        // {"profile"} becomes -C, the directory, profile.
        args.insert(args.begin(), {"-C", dir_.string()});
        return clitest::runPelorix(dir_, args, input);
    }

    fs::path dir_;
};

}  // namespace

TEST_F(ProfileAndExportCommands, ProfileStartsInAnEmptyFolderAndSetValidatesLikeSave) {
    // Showing the profile is enough to create both the dbf folder and the settings table; the
    // later steps need that table, since this process opens it below.
    clitest::Outcome r = pelorix({"profile"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("FIREBIRD"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir_ / "dbf"));
    EXPECT_TRUE(fs::exists(dir_ / "PELORIX.DBF"));

    // Missing host: the save message, nothing written, non-zero exit.
    r = pelorix({"profile", "set", "--kind", "mysql", "--database", "d", "--user", "u", "--password-stdin"}, "pw\n");
    // This message is looked for on standard output, unlike the refusals for length and port in
    // SetRefusesWhatTheSettingsTableCannotHold, which are looked for on standard error.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Obrigatorio informar o Host de conexão, Favor revisar"), std::string::npos);
    r = pelorix({"profile", "set", "--kind", "sybase"});
    EXPECT_EQ(r.status, 1);

    // A second copy holds the settings table open, as a running program does.
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value((dir_ / "PELORIX.DBF").string()), "OTHER", true, false));
    ::setenv("PELORIX_PASSWORD", "s3cret", 1);
    // The save has to succeed while this process keeps the table open shared and writable under
    // the alias OTHER. The blanks around ana are there to be dropped by the save.
    r = pelorix({"profile", "set", "--kind", "mysql", "--host", "db.local", "--database", "vendas", "--user",
                 " ana ", "--password-stdin"},
                "s3cret\n");
    EXPECT_TRUE(r.status == 0 || r.status == 2) << r.err;  // 2: saved, but no credential store here
    r = pelorix({"profile"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("3306"), std::string::npos);  // the kind's default port
    EXPECT_NE(r.out.find("********"), std::string::npos);
    // The row of asterisks alone would not prove that the password stays hidden, so its plain text
    // is searched for in the printed profile and in the raw bytes of the table.
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
    EXPECT_EQ(clitest::slurp(dir_ / "PELORIX.DBF").find("s3cret"), std::string::npos);

    // The other copy sees the saved profile.
    DBGOTOP();
    // trimRight removes only the padding at the end of the field. A leading blank kept by the save
    // would give " ana" and fail here, so this also proves the trim on the left.
    EXPECT_EQ(trimRight(FIELDGETNAME("USUARIO").text()), "ana");
    EXPECT_EQ(trimRight(FIELDGETNAME("HOST").text()), "db.local");
}

// A value the settings table would cut, or a port that no connection can
// use, is refused with the option and its limit named, and the table is left
// byte for byte as it was; values at the limits are saved whole.
TEST_F(ProfileAndExportCommands, ControlBytesInSavedValuesNeverReachTheTerminal) {
    ::setenv("PELORIX_PASSWORD", "x", 1);
    // The host holds ESC ]0;t BEL, the sequence with which a terminal is told to change its window
    // title, and the user ends in byte 1. Printed raw, the host would act on the terminal instead
    // of being shown.
    clitest::Outcome r = pelorix({"profile", "set", "--kind", "MYSQL", "--host", "h\x1b]0;t\x07", "--database",
                                  "d", "--user", "u\x01"});
    ASSERT_LE(r.status, 2) << r.err;
    r = pelorix({"profile"});
    EXPECT_EQ(r.status, 0);
    // Only the three control bytes are ruled out; how the profile shows them instead is left open.
    for (const char c : r.out) EXPECT_FALSE(c == '\x1b' || c == '\x07' || c == '\x01') << r.out;
}

TEST_F(ProfileAndExportCommands, SetRefusesWhatTheSettingsTableCannotHold) {
    ::setenv("PELORIX_PASSWORD", "pw", 1);
    // The options are taken by value, so the words added around them never reach the Case, and
    // c.options.back() below still names the value under test.
    auto set = [this](std::vector<std::string> options) {
        options.insert(options.begin(), {"profile", "set"});
        options.push_back("--password-stdin");
        return pelorix(options, "pw\n");
    };
    // A complete profile is saved first, because the later calls give only the options they
    // change: a set with nothing but --port keeps the host, database and user stored here.
    ASSERT_LE(set({"--kind", "POSTGRESQL", "--host", "db.local", "--database", "vendas", "--user", "ana"}).status, 2);
    // The whole file is kept, not just its fields, so that a refused set that rewrote anything,
    // even a header byte, shows up in the comparison.
    const std::string saved = clitest::slurp(dir_ / "PELORIX.DBF");

    // The options are those that follow "profile set"; the message is a part of the expected error
    // text, so a case may leave out its end.
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const std::string portMessage = "pelorix: --port deve ser um número inteiro de 1 a 65535";
    // Lengths count in bytes: the 29 characters of the second user include five letters of two
    // bytes each, which makes 34. A leading blank of the database counts too, so one blank and 80
    // letters are 81. The case with --kind and a long user shows that a valid option is not saved
    // beside a refused one. Ports are judged as text as well as by range: 65536 is one too high,
    // while 005432 is refused for its leading zeros although its value would fit.
    const Case refused[] = {
        {{"--user", std::string(36, 'u')}, "--user tem 36 bytes; o campo USUARIO de PELORIX.DBF guarda no máximo 30 bytes"},
        {{"--user", "operação_de_exportação_diária"}, "--user tem 34 bytes; o campo USUARIO"},  // 29 characters
        {{"--host", std::string(61, 'h')}, "--host tem 61 bytes; o campo HOST de PELORIX.DBF guarda no máximo 60 bytes"},
        {{"--database", " " + std::string(80, 'd')}, "--database tem 81 bytes; o campo DATABASE"},
        {{"--charset", std::string(16, 'c')}, "--charset tem 16 bytes; o campo CHARSET de PELORIX.DBF guarda no máximo 15"},
        {{"--kind", "MYSQL", "--user", std::string(31, 'u')}, "--user tem 31 bytes"},
        {{"--port", "abc"}, portMessage},
        {{"--port", "0"}, portMessage},
        {{"--port", "65536"}, portMessage},
        {{"--port", "99999"}, portMessage},
        {{"--port", "-1"}, portMessage},
        {{"--port", "5432x"}, portMessage},
        {{"--port", "1.5"}, portMessage},
        {{"--port", "005432"}, portMessage},
    };
    for (const Case& c : refused) {
        const clitest::Outcome r = set(c.options);
        EXPECT_EQ(r.status, 1) << c.options.back();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Nada foi salvo."), std::string::npos) << r.err;
        EXPECT_EQ(clitest::slurp(dir_ / "PELORIX.DBF"), saved) << c.options.back();
    }

    // At the limits, and with the blanks that the save drops around them.
    const std::string user(30, 'u'), host(60, 'h'), database(80, 'd');
    // The user is 32 bytes as given and 30 once the blanks on both sides are gone; the database
    // goes from 82 to 80 by losing its two blanks at the end. The limits therefore apply after
    // these blanks are dropped.
    clitest::Outcome r = set({"--user", " " + user + " ", "--host", host, "--database", database + "  ", "--port",
                              "65535", "--charset", "ISO8859_1_ABCDE"});
    EXPECT_LE(r.status, 2) << r.err;
    r = pelorix({"profile"});
    // Each expected text runs from the label to the line end, so a value that was cut, or kept its
    // blanks, does not match.
    EXPECT_NE(r.out.find("Usuario:           " + user + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Host de Conexão:   " + host + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Base de dados:     " + database + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Porta de Conexão:  65535\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("CharSet:           ISO8859_1_ABCDE\n"), std::string::npos) << r.out;
    // An empty port is kept as today: the kind's default port at connection time.
    EXPECT_LE(set({"--port", ""}).status, 2);
    EXPECT_NE(pelorix({"profile"}).out.find("Porta de Conexão:  \n"), std::string::npos);
    EXPECT_LE(set({"--port", "1"}).status, 2);
    // The line end matters here: without it, a port such as 1433 would match too.
    EXPECT_NE(pelorix({"profile"}).out.find("Porta de Conexão:  1\n"), std::string::npos);
}

TEST_F(ProfileAndExportCommands, ExportChecksNamesFirstAndReportsByExitStatus) {
    if (env("PELORIX_MYSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    // The process id keeps test runs that share one server out of each other's databases.
    const std::string db = "dbfxt_cli_" + std::to_string(::getpid());
    MYSQL* m = mysql_init(nullptr);
    ASSERT_TRUE(clitest::connectTestServer(m)) << mysql_error(m);
    for (const std::string& sql :
         {"DROP DATABASE IF EXISTS " + db, "CREATE DATABASE " + db, "CREATE TABLE " + db + ".Itens (n INT, p DECIMAL(4,1))",
          "INSERT INTO " + db + ".Itens VALUES (1, 2.5), (2, 999.9)"})
        ASSERT_EQ(mysql_query(m, sql.c_str()), 0) << mysql_error(m);

    ::setenv("PELORIX_PASSWORD", env("PELORIX_MYSQL_PASSWORD").c_str(), 1);
    ASSERT_LE(pelorix({"profile", "set", "--kind", "MYSQL", "--host", env("PELORIX_MYSQL_HOST"), "--port",
                       env("PELORIX_MYSQL_PORT"), "--database", db, "--user", env("PELORIX_MYSQL_USER"),
                       "--password-stdin"},
                      env("PELORIX_MYSQL_PASSWORD") + "\n")
                  .status,
              2);
    EXPECT_EQ(pelorix({"test"}).status, 0);
    clitest::Outcome r = pelorix({"tables"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Itens\n"), std::string::npos);

    // One unknown name stops the whole run: itens exists on the server, yet its file must not
    // appear, so no table is written before all the names have been checked.
    r = pelorix({"export", "itens", "nada"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("pelorix: tabela desconhecida: nada"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "dbf" / "itens.dbf"));

    // The table is Itens on the server, is asked for as ITENS and is written as itens.dbf: case is
    // ignored in the lookup and the file name is in lower case.
    r = pelorix({"export", "--quiet", "ITENS"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "dbf" / "itens.dbf"));
    // The path is given with a backslash on purpose, and view has to find the file. 999.9 is the
    // largest value of DECIMAL(4,1), so it shows that the field is wide enough.
    r = pelorix({"view", "--csv", "dbf\\itens.dbf"});
    EXPECT_NE(r.out.find("999.9"), std::string::npos) << r.out;

    // The export checks the names on its own connection: one connection per
    // run, which the server sees as two sessions (the connection and its
    // transaction session). Other tests may connect meanwhile, so the fewest
    // of up to ten runs counts.
    auto connections = [m] {
        // The counter covers the whole server since its start, so only the difference between two
        // readings means anything. Reading it through the open connection m adds nothing to it; -1
        // stands for a reading that failed.
        long long n = -1;
        if (mysql_query(m, "SHOW GLOBAL STATUS LIKE 'Connections'") != 0) return n;
        MYSQL_RES* res = mysql_store_result(m);
        if (MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr) n = std::stoll(row[1]);
        mysql_free_result(res);
        return n;
    };
    // -1 means not measured yet. Other clients can only add to a difference, so the smallest is
    // the closest to the truth: with 5, 3 and 2 the loop ends after the third run.
    long long fewest = -1;
    for (int attempt = 0; attempt < 10 && fewest != 2; ++attempt) {
        const long long before = connections();
        EXPECT_EQ(pelorix({"export", "--quiet", "itens"}).status, 0);
        const long long used = connections() - before;
        if (fewest < 0 || used < fewest) fewest = used;
    }
    EXPECT_EQ(fewest, 2);

    mysql_query(m, ("DROP DATABASE IF EXISTS " + db).c_str());
    mysql_close(m);
}

TEST_F(ProfileAndExportCommands, ATableNamedOutsideAsciiExportsUnderItsUtf8Name) {
    if (env("PELORIX_MYSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    // The prefix differs from that of the test above because both may run in one process, with the
    // same process id.
    const std::string db = "dbfxt_clin_" + std::to_string(::getpid());
    const clitest::MariaDbScratch scratch(db);
    ASSERT_TRUE(scratch.connected) << mysql_error(scratch.m);
    MYSQL* const m = scratch.m;
    // tabelão, whose two long column names collide in ten characters.
    for (const std::string& sql :
         {"CREATE DATABASE " + db + " DEFAULT CHARACTER SET utf8mb4",
          "CREATE TABLE " + db + ".`tabel\xC3\xA3o` (n INT, descricao_curta VARCHAR(6), descricao_longa VARCHAR(6))",
          "INSERT INTO " + db + ".`tabel\xC3\xA3o` VALUES (1, 'a\xC3\xA7\xC3\xA3o', 'p\xC3\xA3o')"})
        ASSERT_EQ(mysql_query(m, sql.c_str()), 0) << mysql_error(m);
    ::setenv("PELORIX_PASSWORD", env("PELORIX_MYSQL_PASSWORD").c_str(), 1);
    ASSERT_LE(pelorix({"profile", "set", "--kind", "MYSQL", "--host", env("PELORIX_MYSQL_HOST"), "--port",
                       env("PELORIX_MYSQL_PORT"), "--database", db, "--user", env("PELORIX_MYSQL_USER"),
                       "--password-stdin"},
                      env("PELORIX_MYSQL_PASSWORD") + "\n")
                  .status,
              2);
    // The catalog's name, from the session's code page, as the terminal takes it.
    const char* locale = std::getenv("LC_ALL");
    // The value is copied before the loop, since setenv may invalidate the pointer that getenv
    // returned. After the loop the pointer only tells whether LC_ALL was set at all, so that an
    // unset variable is removed again and not left empty.
    const std::string savedLocale = locale != nullptr ? locale : "";
    // The same name is expected as the two bytes C3 A3 under a UTF-8 locale and as the single byte
    // E3 under C.
    for (const auto& [lcAll, shown] : {std::pair<const char*, const char*>{"C.UTF-8", "tabel\xC3\xA3o\n"},
                                       std::pair<const char*, const char*>{"C", "tabel\xE3o\n"}}) {
        ::setenv("LC_ALL", lcAll, 1);
        const clitest::Outcome r = pelorix({"tables"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(shown), std::string::npos) << lcAll << ": " << r.out;
    }
    if (locale != nullptr) ::setenv("LC_ALL", savedLocale.c_str(), 1);
    else ::unsetenv("LC_ALL");

    for (const std::vector<std::string>& args : {std::vector<std::string>{"export", "--quiet", "tabel\xC3\xA3o"},
                                                 std::vector<std::string>{"export", "--quiet", "--all"}}) {
        // Without this, the file written by name in the first round would satisfy the check for
        // --all in the second.
        fs::remove_all(dir_ / "dbf");
        const clitest::Outcome r = pelorix(args);
        EXPECT_EQ(r.status, 0) << args.back() << ": " << r.err;
        const std::vector<std::string> files = clitest::fileNamesIn(dir_ / "dbf");
        EXPECT_NE(std::find(files.begin(), files.end(), "tabel\xC3\xA3o.dbf"), files.end()) << args.back();
        EXPECT_EQ(std::find(files.begin(), files.end(), "tabel\xE3o.dbf"), files.end()) << args.back();
    }
    // descricao_curta and descricao_longa both become DESCRICAO_ when cut to ten characters, so
    // the second, being the third column, is named CAMPO003. The comparison is skipped when the
    // helper returns no text.
    if (const auto oracle = clitest::dbfreadText(dir_ / "dbf" / "tabel\xC3\xA3o.dbf"))
        EXPECT_EQ(*oracle, "N,DESCRICAO_,CAMPO003\n1,a\xC3\xA7\xC3\xA3o,p\xC3\xA3o\n");
    const clitest::Outcome r = pelorix({"view", "--csv", "dbf/tabel\xC3\xA3o.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The view writes the file's single-byte text and ends lines in CR LF, whereas the other
    // reader's text above is UTF-8 with plain line ends.
    EXPECT_EQ(r.out, "N,DESCRICAO_,CAMPO003\r\n1,a\xE7\xE3o,p\xE3o\r\n");
}

TEST_F(ProfileAndExportCommands, ManyCopiesStartingAtOnceInANewFolderAllGetTheSettingsTable) {
    // Ten copies race in each folder, and ten fresh folders repeat the race, because a clash over
    // creating the table need not show in a single try.
    constexpr int kTrials = 10, kCopies = 10;
    const std::string exe = clitest::pelorixBinary();
    int failures = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        const fs::path d = dir_ / ("t" + std::to_string(trial));
        fs::create_directory(d);
        std::vector<pid_t> pids;
        for (int i = 0; i < kCopies; ++i) {
            const std::string errFile = (d / ("err" + std::to_string(i) + ".txt")).string();
            const std::string outFile = (d / ("out" + std::to_string(i) + ".txt")).string();
            // All the copies are forked before any is waited for, so that their starts overlap.
            const pid_t pid = ::fork();
            if (pid == 0) {
                // The password comes from the environment: what is under test
                // is the settings table, not the credential store.
                ::setenv("PELORIX_PASSWORD", "x", 1);
                const int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                // The child leaves through _exit, so it never returns into the test framework or
                // flushes buffers copied from the parent. 126 tells a failed redirection or chdir
                // from 127, a failed exec.
                if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(d.c_str()) != 0) ::_exit(126);
                ::execl(exe.c_str(), exe.c_str(), "profile", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            pids.push_back(pid);
        }
        // Every copy is collected before the folder is examined, so the checks below see its final
        // state.
        for (size_t i = 0; i < pids.size(); ++i) {
            int st = 0;
            if (::waitpid(pids[i], &st, 0) != pids[i] || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
                ++failures;
                ADD_FAILURE() << "trial " << trial << ", copy " << i << ": "
                              << (WIFSIGNALED(st) ? "signal " + std::to_string(WTERMSIG(st))
                                                  : "exit " + std::to_string(WEXITSTATUS(st)))
                              << "\n" << clitest::slurp(d / ("out" + std::to_string(i) + ".txt"));
            }
        }
        for (int i = 0; i < kCopies; ++i)
            EXPECT_EQ(clitest::slurp(d / ("err" + std::to_string(i) + ".txt")), "") << "trial " << trial;
        // One table with one profile record, and nothing else left behind.
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value((d / "PELORIX.DBF").string()), "CHK", true, true));
        // Two copies that each believed they were first could both append a record, which would
        // make this 2.
        EXPECT_EQ(LASTREC(), 1);
        // The area is closed within the trial, as the next one opens its own table under the same
        // alias CHK.
        DBCLOSEAREA();
        // rfind with position 0 tests for a prefix. A leftover such as PELORIX.TMP fails, while
        // PELORIX.DBF itself, the dbf folder and the out and err files pass.
        for (const auto& entry : fs::directory_iterator(d))
            EXPECT_EQ(entry.path().filename().string().rfind("PELORIX.", 0) == 0 &&
                          entry.path().filename() != "PELORIX.DBF",
                      false)
                << entry.path();
    }
    EXPECT_EQ(failures, 0);
}
