// The whole road against the test PostgreSQL server with the real binary:
// profile, test, tables, export with its warnings, view.
#include "run_pelorix.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pelorix;

namespace {

using clitest::env;

// A connection as the test user to `db` of the test server (PQfinish it).
PGconn* pgConnect(const std::string& db) {
    const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    const std::string h = env("PELORIX_PGSQL_HOST"), p = env("PELORIX_PGSQL_PORT"), u = env("PELORIX_PGSQL_USER"),
                      pw = env("PELORIX_PGSQL_PASSWORD");
    const char* values[] = {h.c_str(), p.c_str(), u.c_str(), pw.c_str(), db.c_str(), nullptr};
    return PQconnectdbParams(keys, values, 0);
}

// Runs statements as the test user on `db`; false (with the reason) on failure.
::testing::AssertionResult pgExec(const std::string& db, const std::string& sql) {
    PGconn* c = pgConnect(db);
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    const std::string why = PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << why;
}

class PgsqlCommands : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelorix-cli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!db_.empty()) pgExec(env("PELORIX_PGSQL_DATABASE"), "DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    clitest::Outcome pelorix(const std::vector<std::string>& args, const std::string& input = "") {
        return clitest::runPelorix(dir_, args, input);
    }
    // The profile for database db_ of the test server, its password given
    // by PELORIX_PASSWORD (no keyring needed).
    ::testing::AssertionResult saveProfile() {
        ::setenv("PELORIX_PASSWORD", env("PELORIX_PGSQL_PASSWORD").c_str(), 1);
        const clitest::Outcome r = pelorix({"profile", "set", "--kind", "POSTGRESQL", "--host", env("PELORIX_PGSQL_HOST"),
                                            "--port", env("PELORIX_PGSQL_PORT"), "--database", db_, "--user",
                                            env("PELORIX_PGSQL_USER"), "--password-stdin"},
                                           env("PELORIX_PGSQL_PASSWORD") + "\n");
        if (r.status <= 2) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "profile set: " << r.status << " " << r.err;
    }
    fs::path dir_;
    std::string db_;
};

TEST_F(PgsqlCommands, ExportWarnsAboutWhatTheFilesCannotHold) {
    if (env("PELORIX_PGSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    db_ = "dbfxt_clipg_" + std::to_string(::getpid());
    ASSERT_TRUE(pgExec(env("PELORIX_PGSQL_DATABASE"), "CREATE DATABASE " + db_));
    ASSERT_TRUE(pgExec(db_, "CREATE TABLE \"Itens\" (n int, nome varchar(6), dia date, valor numeric(4,1));"
                            "INSERT INTO \"Itens\" VALUES (1, 'Ação', '2024-02-29', 999.9),"
                            " (2, 'Ωmega', '0044-03-15 BC', -999.9)"));

    ASSERT_TRUE(saveProfile());
    EXPECT_EQ(pelorix({"test"}).status, 0);
    clitest::Outcome r = pelorix({"tables"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Itens\n"), std::string::npos) << r.out;

    r = pelorix({"export", "--quiet", "ITENS"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("coluna NOME: 1 caractere(s) fora da p\xc3\xa1gina de c\xc3\xb3" "digo 1252"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("coluna DIA: 1 data(s)"), std::string::npos) << r.err;
    ASSERT_TRUE(fs::exists(dir_ / "dbf" / "itens.dbf"));

    r = pelorix({"view", "--csv", "dbf\\itens.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The CSV is in code page 1252, as the file.
    EXPECT_NE(r.out.find("A\xe7\xe3o"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("?mega"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2,?mega,,-999.9"), std::string::npos) << r.out;  // the BC date is empty
    EXPECT_NE(r.out.find(",2024-02-29,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-999.9"), std::string::npos) << r.out;
}

TEST_F(PgsqlCommands, ATableNamedOutsideAsciiExportsUnderItsUtf8Name) {
    if (env("PELORIX_PGSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    db_ = "dbfxt_clipg_" + std::to_string(::getpid());
    ASSERT_TRUE(pgExec(env("PELORIX_PGSQL_DATABASE"), "CREATE DATABASE " + db_));
    // tabelão, whose two long column names collide in ten characters.
    ASSERT_TRUE(pgExec(db_, "CREATE TABLE \"tabel\xC3\xA3o\" (n int, descricao_curta varchar(6), "
                            "descricao_longa varchar(6));"
                            "INSERT INTO \"tabel\xC3\xA3o\" VALUES (1, 'a\xC3\xA7\xC3\xA3o', 'p\xC3\xA3o')"));
    ASSERT_TRUE(saveProfile());

    // By its name as a UTF-8 shell passes it, and with every other table.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export", "--quiet", "tabel\xC3\xA3o"}, std::vector<std::string>{"export", "--quiet", "--all"}}) {
        fs::remove_all(dir_ / "dbf");
        const clitest::Outcome r = pelorix(args);
        EXPECT_EQ(r.status, 0) << args.back() << ": " << r.err;
        const std::vector<std::string> files = clitest::fileNamesIn(dir_ / "dbf");
        EXPECT_NE(std::find(files.begin(), files.end(), "tabel\xC3\xA3o.dbf"), files.end()) << args.back();
        EXPECT_EQ(std::find(files.begin(), files.end(), "tabel\xE3o.dbf"), files.end()) << args.back();
    }
    // Read by an independent reader, and by the view under the shell's path;
    // the repair pass has found the file and renumbered the colliding field.
    if (const auto oracle = clitest::dbfreadText(dir_ / "dbf" / "tabel\xC3\xA3o.dbf"))
        EXPECT_EQ(*oracle, "N,DESCRICAO_,CAMPO003\n1,a\xC3\xA7\xC3\xA3o,p\xC3\xA3o\n");
    const clitest::Outcome r = pelorix({"view", "--csv", "dbf/tabel\xC3\xA3o.dbf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "N,DESCRICAO_,CAMPO003\r\n1,a\xE7\xE3o,p\xE3o\r\n");
}

// A query's result is written as a table is: text converted into the code
// page with its replacements counted, a duplicate column renumbered by the
// repair pass, the name outside ASCII given as a UTF-8 shell passes it. A
// failing query and a statement without a result write nothing.
TEST_F(PgsqlCommands, AQueryExportsLikeATableAndAFailingOneWritesNothing) {
    if (env("PELORIX_PGSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    db_ = "dbfxt_clipg_" + std::to_string(::getpid());
    ASSERT_TRUE(pgExec(env("PELORIX_PGSQL_DATABASE"), "CREATE DATABASE " + db_));
    ASSERT_TRUE(pgExec(db_, "CREATE TABLE itens (n int, nome text);"
                            "INSERT INTO itens VALUES (1, 'A\xC3\xA7\xC3\xA3o'), (2, '\xCE\xA9mega')"));
    ASSERT_TRUE(saveProfile());

    clitest::Outcome r = pelorix({"export", "--quiet", "--json", "--query",
                                  "select n, nome, 1.5::numeric(3,1) as nome from itens order by n", "--as",
                                  "rela\xC3\xA7\xC3\xA3o"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The summary names the table and its file in UTF-8, as the shell does.
    const nlohmann::json summary = nlohmann::json::parse(r.out);
    EXPECT_EQ(summary["tables"][0]["name"], "rela\xC3\xA7\xC3\xA3o");
    EXPECT_EQ(summary["tables"][0]["file"], "dbf/rela\xC3\xA7\xC3\xA3o.dbf");
    EXPECT_EQ(summary["tables"][0]["rows"], 2);
    EXPECT_EQ(summary["warnings"], nlohmann::json::parse(
                                       R"([{"table":"rela\u00e7\u00e3o","column":"NOME","kind":"replaced_char","count":1}])"));
    EXPECT_EQ(summary["renames"][0]["to"], "CAMPO003");
    EXPECT_NE(r.err.find(", coluna NOME: 1 caractere(s) fora da p\xC3\xA1gina de c\xC3\xB3" "digo 1252"),
              std::string::npos)
        << r.err;
    const fs::path file = dir_ / "dbf" / "rela\xC3\xA7\xC3\xA3o.dbf";
    ASSERT_TRUE(fs::exists(file));
    r = pelorix({"view", "--csv", "dbf/rela\xC3\xA7\xC3\xA3o.dbf"});
    EXPECT_EQ(r.out, "N,NOME,CAMPO003\r\n1,A\xE7\xE3o,1.5\r\n2,?mega,1.5\r\n");
    const std::string before = clitest::slurp(file);

    // The server's own record of the statement it runs is the text given.
    const std::string query = "select current_query() as q,  'It''s' as \"Nome\"  -- Fim";
    ASSERT_EQ(pelorix({"export", "--quiet", "--query", query, "--as", "texto"}).status, 0);
    EXPECT_EQ(pelorix({"view", "--csv", "dbf/texto.dbf"}).out,
              "Q,NOME\r\n\"select current_query() as q,  'It''s' as \"\"Nome\"\"  -- Fim\",It's\r\n");
    // A query is a query whatever leads it: WITH, a line end, a parenthesis.
    for (const char* q : {"with v as (select n from itens) select n from v order by n",
                          "\n\tselect n from itens order by n", "(select n from itens order by n)"}) {
        r = pelorix({"export", "--quiet", "--query", q, "--as", "lead"});
        EXPECT_EQ(r.status, 0) << q << "\n" << r.err;
        EXPECT_EQ(pelorix({"view", "--csv", "dbf/lead.dbf"}).out, "N\r\n1\r\n2\r\n") << q;
    }

    // A column's name reaches the terminal with its controls escaped.
    r = pelorix({"export", "--quiet", "--query", "select '0044-03-15 BC'::date as \"d\x1b]0;x\x07\"", "--as", "bc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(": 1 data(s) fora do que o arquivo guarda"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find_first_of("\x1b\x07"), std::string::npos) << r.err;

    const std::pair<const char*, const char*> failing[] = {
        {"select * from nada", "relation \"nada\" does not exist"},
        {"set search_path = public", "The statement returned no result set"},
        {"delete from itens", "The statement returned no result set"},
        {"select from itens", "The result has no column to write into"},
    };
    for (const auto& [query, message] : failing) {
        r = pelorix({"export", "--quiet", "--query", query, "--as", "rela\xC3\xA7\xC3\xA3o"});
        EXPECT_EQ(r.status, 2) << query;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(clitest::slurp(file), before) << query;
    }
}

}  // namespace

namespace {

// The first value of a query as a number, 0 without a row or on failure.
long long pgNumber(const std::string& db, const std::string& sql) {
    PGconn* c = pgConnect(db);
    PGresult* r = PQexec(c, sql.c_str());
    const long long n = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? std::atoll(PQgetvalue(r, 0, 0)) : 0;
    PQclear(r);
    PQfinish(c);
    return n;
}

// The server ends the export's session while the table's rows are coming:
// the table fails with the server's reason, nothing of it is left in dbf
// (neither the table nor its work file), and the run says so.
TEST_F(PgsqlCommands, ASessionEndedInTheMiddleOfTheRowsLeavesNothingOfTheTable) {
    if (env("PELORIX_PGSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    db_ = "dbfxt_clipg_" + std::to_string(::getpid());
    ASSERT_TRUE(pgExec(env("PELORIX_PGSQL_DATABASE"), "CREATE DATABASE " + db_));
    // More rows than the socket buffers on both sides hold.
    ASSERT_TRUE(pgExec(db_, "CREATE TABLE grande AS SELECT n, repeat('x', 60) AS t FROM generate_series(1, 500000) n"));
    ASSERT_TRUE(saveProfile());

    const pid_t run = clitest::spawnPelorix(dir_, {"export", "grande"}, "/dev/null", dir_ / "out.txt", dir_ / "err.txt");
    ASSERT_GT(run, 0);
    long long backend = 0;
    for (int i = 0; i < 3000 && backend == 0; ++i) {
        backend = pgNumber(db_, "SELECT pid FROM pg_stat_activity WHERE datname = '" + db_ +
                                    "' AND state = 'active' AND query LIKE '%select * from \"grande\"%'"
                                    " AND pid <> pg_backend_pid()");
        if (backend == 0) ::usleep(10000);
    }
    if (backend > 0) {
        // Held while the end is asked for, so that it comes in the middle of the rows.
        ::kill(static_cast<pid_t>(backend), SIGSTOP);
        EXPECT_TRUE(pgExec(env("PELORIX_PGSQL_DATABASE"), "SELECT pg_terminate_backend(" + std::to_string(backend) + ")"));
        ::kill(static_cast<pid_t>(backend), SIGCONT);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(run, &st, 0), run);
    ASSERT_GT(backend, 0) << "the export's COPY was never seen running";
    ASSERT_TRUE(WIFEXITED(st));
    const std::string err = clitest::slurp(dir_ / "err.txt");
    EXPECT_EQ(WEXITSTATUS(st), 2) << err;
    EXPECT_NE(err.find("grande"), std::string::npos) << err;
    for (const std::string& f : clitest::fileNamesIn(dir_ / "dbf"))
        EXPECT_NE(f.substr(0, 7), "grande.") << f;
    EXPECT_TRUE(clitest::exportWorkFile(dir_, "grande").empty());
    const std::string log = clitest::slurp(dir_ / "sqlerror.log");
    EXPECT_NE(log.find("Export of grande failed"), std::string::npos) << log;
    EXPECT_NE(log.find("SQLFetch Error"), std::string::npos) << log;
}

}  // namespace
