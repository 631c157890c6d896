// pelorix profile set / export against the Firebird test server: the whole
// export road, with the server's refusal of the FLOAT pre-step logged and the
// run going on. The database is made and dropped with isql-fb, independent of
// the code under test.
#include "firebird_isql.h"
#include "run_pelorix.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using namespace pelorix;

namespace {

using clitest::env;

using clitest::isql;

class FirebirdExportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (env("PELORIX_FIREBIRD_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
        std::string tmpl = (fs::temp_directory_path() / "pelorix-cli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        host_ = env("PELORIX_FIREBIRD_HOST") + "/" + env("PELORIX_FIREBIRD_PORT");
        path_ = env("PELORIX_FIREBIRD_DIR") + "/cli_" + std::to_string(::getpid()) + ".fdb";
        ::setenv("PELORIX_PASSWORD", env("PELORIX_FIREBIRD_PASSWORD").c_str(), 1);
    }
    void TearDown() override {
        DBCLOSEALL();
        ::unsetenv("PELORIX_PASSWORD");
        if (!path_.empty()) isql("drop database;\n", "'" + host_ + ":" + path_ + "'");
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    clitest::Outcome pelorix(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"-C", dir_.string()});
        return clitest::runPelorix(dir_, args, input);
    }
    fs::path dir_;
    std::string host_, path_;
    fs::path folder_;  // a folder of the test's own for the database, when it has one
};

TEST_F(FirebirdExportCommand, RefusedFloatPreStepIsLoggedAndTheExportGoesOn) {
    const std::string out =
        isql("create database '" + host_ + ":" + path_ + "' default character set UTF8;\n"
             "create table itens (n integer, f float, p numeric(4,1));\n"
             "insert into itens values (1, 1234567.0, 2.5);\n"
             "insert into itens values (2, 0.1, -3.2);\n"
             "commit;\n");
    ASSERT_EQ(out.find("failed"), std::string::npos) << out;
    // The profile's host carries Firebird's port form; the port field is not used.
    ASSERT_EQ(pelorix({"profile", "set", "--kind", "FIREBIRD", "--host", host_, "--database", path_, "--user",
                       env("PELORIX_FIREBIRD_USER"), "--charset", "ISO8859_1", "--password-stdin"},
                      env("PELORIX_FIREBIRD_PASSWORD") + "\n")
                  .status,
              0);
    EXPECT_EQ(pelorix({"test"}).status, 0);
    clitest::Outcome r = pelorix({"export", "itens"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("concluida com Sucesso"), std::string::npos) << r.out;
    const std::string log = clitest::slurp(dir_ / "sqlerror.log");
    EXPECT_NE(log.find("FLOAT columns not changed to DOUBLE PRECISION\tUPDATE operation is not allowed for system "
                       "table RDB$FIELDS - Native error code 335545030"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(dir_ / "Error.log"));
    // The FLOAT keeps its digits.
    r = pelorix({"view", "--csv", "dbf\\itens.dbf"});
    EXPECT_EQ(r.out, "N,F,P\r\n1,1234567.000,2.5\r\n2,0.100,-3.2\r\n");
}

// A table that fails on the server's side (the euro sign cannot travel over
// an ISO8859_1 connection) fails alone: the session is checked in Firebird's
// own SQL and found alive, and the tables after it are written.
TEST_F(FirebirdExportCommand, ATableTheConnectionCannotCarryFailsAloneAndTheNextTablesAreWritten) {
    const std::string out =
        isql("create database '" + host_ + ":" + path_ + "' default character set UTF8;\n"
             "create table a_euro (v varchar(10));\n"
             "insert into a_euro values ('1 \xe2\x82\xac');\n"
             "create table b_um (n integer);\n"
             "insert into b_um values (1);\n"
             "create table c_dois (n integer);\n"
             "insert into c_dois values (2);\n"
             "commit;\n");
    ASSERT_EQ(out.find("failed"), std::string::npos) << out;
    ASSERT_EQ(pelorix({"profile", "set", "--kind", "FIREBIRD", "--host", host_, "--database", path_, "--user",
                       env("PELORIX_FIREBIRD_USER"), "--charset", "ISO8859_1", "--password-stdin"},
                      env("PELORIX_FIREBIRD_PASSWORD") + "\n")
                  .status,
              0);
    const clitest::Outcome r = pelorix({"export", "a_euro", "b_um", "c_dois"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("tabela a_euro n\xc3\xa3o exportada"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("conex\xc3\xa3o com o servidor foi perdida"), std::string::npos) << r.err;
    EXPECT_NE(clitest::slurp(dir_ / "sqlerror.log").find("Cannot transliterate character between character sets"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "dbf" / "a_euro.dbf"));
    EXPECT_EQ(pelorix({"view", "--csv", "dbf\\b_um.dbf"}).out, "N\r\n1\r\n");
    EXPECT_EQ(pelorix({"view", "--csv", "dbf\\c_dois.dbf"}).out, "N\r\n2\r\n");
}

}  // namespace

TEST_F(FirebirdExportCommand, ADatabaseInANonAsciiFolderAttachesAndItsNonAsciiTableExports) {
    // The server (which may run as another user) creates the database in a
    // folder of the test's own named pastaã.
    folder_ = env("PELORIX_FIREBIRD_DIR") + "/pasta\xC3\xA3_" + std::to_string(::getpid());
    fs::create_directory(folder_);
    fs::permissions(folder_, fs::perms::all);
    path_ = (folder_ / "base.fdb").string();
    // tabelão, whose two long column names collide in ten characters.
    const std::string out =
        isql("create database '" + host_ + ":" + path_ + "' default character set UTF8;\n"
             "create table \"tabel\xC3\xA3o\" (n integer, descricao_curta varchar(6), descricao_longa varchar(6));\n"
             "insert into \"tabel\xC3\xA3o\" values (1, 'a\xC3\xA7\xC3\xA3o', 'p\xC3\xA3o');\n"
             "commit;\n");
    ASSERT_EQ(out.find("failed"), std::string::npos) << out;
    ASSERT_TRUE(fs::exists(path_));
    // The profile holds the path as typed in a UTF-8 shell; the program runs
    // in the C locale.
    ASSERT_EQ(pelorix({"profile", "set", "--kind", "FIREBIRD", "--host", host_, "--database", path_, "--user",
                       env("PELORIX_FIREBIRD_USER"), "--charset", "ISO8859_1", "--password-stdin"},
                      env("PELORIX_FIREBIRD_PASSWORD") + "\n")
                  .status,
              0);
    clitest::Outcome r = pelorix({"test"});
    EXPECT_EQ(r.status, 0) << r.out << clitest::slurp(dir_ / "fb.log");

    for (const std::vector<std::string>& args : {std::vector<std::string>{"export", "--quiet", "tabel\xC3\xA3o"},
                                                 std::vector<std::string>{"export", "--quiet", "--all"}}) {
        fs::remove_all(dir_ / "dbf");
        r = pelorix(args);
        EXPECT_EQ(r.status, 0) << args.back() << ": " << r.out << r.err;
        const std::vector<std::string> files = clitest::fileNamesIn(dir_ / "dbf");
        EXPECT_NE(std::find(files.begin(), files.end(), "tabel\xC3\xA3o.dbf"), files.end()) << args.back();
        EXPECT_EQ(std::find(files.begin(), files.end(), "tabel\xE3o.dbf"), files.end()) << args.back();
    }
    if (const auto oracle = clitest::dbfreadText(dir_ / "dbf" / "tabel\xC3\xA3o.dbf"))
        EXPECT_EQ(*oracle, "N,DESCRICAO_,CAMPO003\n1,a\xC3\xA7\xC3\xA3o,p\xC3\xA3o\n");
    r = pelorix({"view", "--csv", "dbf/tabel\xC3\xA3o.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "N,DESCRICAO_,CAMPO003\r\n1,a\xE7\xE3o,p\xE3o\r\n");
}
