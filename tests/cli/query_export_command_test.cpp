// pelorix export --query SQL --as NAME and export --json: the real binary
// against the test MariaDB server, the summary read back as JSON.
#include "run_pelorix.h"
#include "test_mariadb.h"

#include <gtest/gtest.h>
#include <mysql.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace pelorix;
using nlohmann::json;

namespace {

using clitest::env;

class QueryAndSummary : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelorix-query-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (m_ != nullptr) {
            mysql_query(m_, ("DROP DATABASE IF EXISTS " + db_).c_str());
            mysql_close(m_);
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A database of this test's own holding `statements`, and the saved
    // profile pointing at it.
    void serverDatabase(const std::vector<std::string>& statements) {
        db_ = "dbfxt_query_" + std::to_string(::getpid());
        m_ = mysql_init(nullptr);
        ASSERT_TRUE(clitest::connectTestServer(m_)) << mysql_error(m_);
        for (const std::string& sql : {"DROP DATABASE IF EXISTS " + db_, "CREATE DATABASE " + db_, "USE " + db_})
            ASSERT_EQ(mysql_query(m_, sql.c_str()), 0) << mysql_error(m_);
        for (const std::string& sql : statements) ASSERT_EQ(mysql_query(m_, sql.c_str()), 0) << sql << mysql_error(m_);
        ::setenv("PELORIX_PASSWORD", env("PELORIX_MYSQL_PASSWORD").c_str(), 1);
        ASSERT_LE(pelorix({"profile", "set", "--kind", "MYSQL", "--host", env("PELORIX_MYSQL_HOST"), "--port",
                           env("PELORIX_MYSQL_PORT"), "--database", db_, "--user", env("PELORIX_MYSQL_USER"),
                           "--password-stdin"},
                          env("PELORIX_MYSQL_PASSWORD") + "\n")
                      .status,
                  2);
    }

    clitest::Outcome pelorix(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"-C", dir_.string()});
        return clitest::runPelorix(dir_, args, input);
    }

    std::string csv(const std::string& table) { return pelorix({"view", "--csv", "dbf/" + table + ".dbf"}).out; }

    fs::path dir_;
    std::string db_;
    MYSQL* m_ = nullptr;
};

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

const std::vector<std::string> kItens = {
    "CREATE TABLE Itens (n INT, p DECIMAL(4,1))",
    "INSERT INTO Itens VALUES (1, 2.5), (2, 999.9)",
};

// The result goes through the table's road: mapped, written, and the repair
// pass gives a duplicate column its numbered name, as in a table.
TEST_F(QueryAndSummary, AQueryResultBecomesATableFile) {
    if (env("PELORIX_MYSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    serverDatabase(kItens);
    // The text reaches the server as given: case, quotes, doubled blanks and
    // a trailing comment included.
    const clitest::Outcome r =
        pelorix({"export", "-q", "--query",
                 "SELECT n, p * 10 AS p, 'It''s  \"q\"' AS Texto, n AS N FROM Itens ORDER BY n -- the end",
                 "--as", "Vendas"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(clitest::fileNamesIn(dir_ / "dbf"), (std::vector<std::string>{"vendas.cpg", "vendas.dbf"}));
    EXPECT_EQ(csv("vendas"), "N,P,TEXTO,CAMPO004\r\n"
                             "1,25.0,\"It's  \"\"q\"\"\",1\r\n"
                             "2,9999.0,\"It's  \"\"q\"\"\",2\r\n");

    // The server's own record of the statement it runs is the text given.
    const std::string query = "SELECT INFO AS q FROM information_schema.PROCESSLIST WHERE ID = CONNECTION_ID()  -- Fim";
    ASSERT_EQ(pelorix({"export", "-q", "--query", query, "--as", "texto"}).status, 0);
    EXPECT_EQ(csv("texto"), "Q\r\n" + query + "\r\n");

    // A query is a query whatever leads it: WITH, a line end, a parenthesis.
    for (const char* q : {"with v as (select n from Itens) select n from v order by n", "\n\tselect n from Itens order by n",
                          "(select n from Itens order by n)"}) {
        const clitest::Outcome o = pelorix({"export", "-q", "--query", q, "--as", "lead"});
        EXPECT_EQ(o.status, 0) << q << "\n" << o.err;
        EXPECT_EQ(csv("lead"), "N\r\n1\r\n2\r\n") << q;
    }
}

// A query that fails, or that gives no result set, fails with the server's
// message (or that no result came) and writes nothing: the file the name
// had is left as it was, and no work file stays.
TEST_F(QueryAndSummary, AQueryThatFailsOrGivesNoResultWritesNothing) {
    if (env("PELORIX_MYSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    serverDatabase(kItens);
    ASSERT_EQ(pelorix({"export", "-q", "--query", "SELECT n FROM Itens", "--as", "vendas"}).status, 0);
    const std::string before = clitest::slurp(dir_ / "dbf" / "vendas.dbf");

    struct Case {
        std::string query;
        std::string message;
    };
    const Case cases[] = {
        {"SELECT nada FROM Itens", "Unknown column 'nada'"},
        {"SELECT 1; SELECT 2", "You have an error in your SQL syntax"},
        {"UPDATE Itens SET n = n + 10", "The statement returned no result set"},
        {"SET @x = 1", "The statement returned no result set"},
    };
    for (const Case& c : cases) {
        const clitest::Outcome r = pelorix({"export", "-q", "--json", "--query", c.query, "--as", "vendas"});
        EXPECT_EQ(r.status, 2) << c.query;
        EXPECT_NE(r.err.find("pelorix: tabela vendas não exportada: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        const json summary = json::parse(r.out);
        EXPECT_EQ(summary["tables"][0]["status"], "failed") << r.out;
        EXPECT_NE(summary["tables"][0]["reason"].get<std::string>().find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(clitest::slurp(dir_ / "dbf" / "vendas.dbf"), before) << c.query;
        EXPECT_EQ(clitest::fileNamesIn(dir_ / "dbf"), (std::vector<std::string>{"vendas.cpg", "vendas.dbf"}));
        EXPECT_TRUE(clitest::exportWorkFile(dir_, "vendas").empty()) << c.query;
    }
}

// What cannot be a query export is refused before anything is touched: no
// settings table, no folder dbf, no connection.
TEST_F(QueryAndSummary, BadQueryOptionsAreRefusedBeforeAnyConnection) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string onlyTheQuery = "--query exporta só o resultado da consulta: não informe tabelas nem --all";
    const Case cases[] = {
        {{"--query", "SELECT 1"}, "--query precisa de --as"},
        {{"--as", "vendas"}, "--as dá o nome da tabela de uma consulta: informe também --query"},
        {{"--query", "SELECT 1", "--as", "dbf/vendas"}, "--as recebe o nome da tabela, sem pasta"},
        {{"--query", "SELECT 1", "--as", "..\\vendas"}, "--as recebe o nome da tabela, sem pasta"},
        {{"--query", "SELECT 1", "--as", "venda-mes"}, "--as venda-mes não serve como nome de tabela: o nome tem hífen"},
        {{"--query", "SELECT 1", "--as", "vendas.dbf"},
         "--as vendas.dbf não serve como nome de tabela: o nome tem o caractere \".\""},
        {{"--query", "SELECT 1", "--as", "a b"}, "--as a b não serve como nome de tabela: o nome tem espaço em branco"},
        {{"--query", "SELECT 1", "--as", " "}, "--as está vazio"},
        {{"--query", "SELECT 1", "--as", std::string(252, 'x')},
         "--as tem 252 bytes; um nome de arquivo guarda no máximo 251 além de \".dbf\""},
        {{"--query", "SELECT 1", "--as", repeated("\xC3\xA7", 126)}, "--as tem 252 bytes"},  // ç in UTF-8 on disk
        {{"--query", "  ", "--as", "vendas"}, "--query está vazio"},
        {{"--query", "SELECT 1", "--as", "vendas", "itens"}, onlyTheQuery},
        {{"--query", "SELECT 1", "--as", "vendas", "--all"}, onlyTheQuery},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"export", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const clitest::Outcome r = pelorix(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find("pelorix: " + c.message), std::string::npos) << r.err;
        // A script still gets its summary.
        const json summary = json::parse(r.out);
        EXPECT_EQ(summary["status"], "nothing_exported");
        EXPECT_EQ(summary["exit_code"], 1);
        EXPECT_TRUE(summary["tables"].empty());
        EXPECT_EQ(clitest::fileNamesIn(dir_), (std::vector<std::string>{"stderr.txt", "stdin.txt", "stdout.txt"}));
        EXPECT_FALSE(fs::exists(dir_ / "dbf")) << c.message;
    }
}

// The summary names every table with its status, the warnings with their
// counts, the repair pass's renames and the exit status, on standard output
// alone; the human lines stay on standard error.
TEST_F(QueryAndSummary, TheJsonSummaryTellsWhatBecameOfEveryTable) {
    if (env("PELORIX_MYSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    serverDatabase({
        "CREATE TABLE flags (f TINYINT(1), nome_do_cliente VARCHAR(5), nome_do_cliente2 VARCHAR(5))",
        "INSERT INTO flags VALUES (0, 'a', 'b'), (2, 'c', 'd'), (5, 'e', 'f'), (1, 'g', 'h')",
        "CREATE TABLE gone (x INT)",
        "CREATE VIEW broken AS SELECT x FROM gone",
        "DROP TABLE gone",
        "CREATE TABLE `venda-mes` (x INT)",
    });
    const clitest::Outcome r = pelorix({"export", "--json", "flags", "broken", "venda-mes"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("As seguintes Tabelas não foram exportadas: broken, venda-mes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("pelorix: aviso: tabela flags, coluna F: 2 valor(es)"), std::string::npos) << r.err;
    const json s = json::parse(r.out);  // nothing else on standard output

    EXPECT_EQ(s["status"], "some_failed");
    EXPECT_EQ(s["exit_code"], 2);
    ASSERT_EQ(s["tables"].size(), 3u) << r.out;
    const json& flags = s["tables"][0];
    EXPECT_EQ(flags["name"], "flags");
    EXPECT_EQ(flags["status"], "exported");
    EXPECT_EQ(flags["file"], "dbf/flags.dbf");
    EXPECT_TRUE(fs::exists(dir_ / flags["file"].get<std::string>()));
    EXPECT_EQ(flags["rows"], 4);
    EXPECT_TRUE(flags["reason"].is_null());
    const json& broken = s["tables"][1];
    EXPECT_EQ(broken["name"], "broken");
    EXPECT_EQ(broken["status"], "failed");
    EXPECT_TRUE(broken["file"].is_null());
    EXPECT_EQ(broken["rows"], 0);
    EXPECT_NE(broken["reason"].get<std::string>().find("references invalid table"), std::string::npos) << r.out;
    const json& hyphen = s["tables"][2];
    EXPECT_EQ(hyphen["name"], "venda-mes");
    EXPECT_EQ(hyphen["status"], "passed_over");
    EXPECT_EQ(hyphen["reason"], "o nome tem hífen, que um nome de arquivo de tabela não pode ter");

    EXPECT_EQ(s["warnings"],
              json::parse(R"([{"table":"flags","column":"F","kind":"logical_coerced","count":2}])"));
    EXPECT_EQ(s["renames"],
              json::parse(R"([{"file":"dbf/flags.dbf","position":3,"from":"NOME_DO_CL","to":"CAMPO003"}])"));
    EXPECT_TRUE(s["repair_failed"].empty());
    EXPECT_EQ(csv("flags").substr(0, 26), "F,NOME_DO_CL,CAMPO003\r\nF,a");
}

}  // namespace
