// The export run end to end against the real MariaDB server that the test
// command starts (scripts/with-servers.sh); skipped without it.
#include "app/export_run.h"
#include "app/settings_table.h"
#include "base/file_names.h"
#include "app_test_support.h"
#include "scripted_windows.h"
#include "sql/sql_access.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdlib>
#include <fstream>
#include <map>

using namespace pelorix;
using pelorix::testing::AppDirTest;
using pelorix::testing::ScriptedWindows;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// An independent session for setting up the test database.
class Admin {
public:
    explicit Admin(const std::string& db) {
        m_ = mysql_init(nullptr);
        const unsigned port = static_cast<unsigned>(std::stoul(env("PELORIX_MYSQL_PORT")));
        if (!mysql_real_connect(m_, env("PELORIX_MYSQL_HOST").c_str(), env("PELORIX_MYSQL_USER").c_str(),
                                env("PELORIX_MYSQL_PASSWORD").c_str(), db.empty() ? nullptr : db.c_str(), port,
                                nullptr, 0))
            ADD_FAILURE() << mysql_error(m_);
    }
    ~Admin() { mysql_close(m_); }
    void exec(const std::string& sql) {
        if (mysql_query(m_, sql.c_str()) != 0) ADD_FAILURE() << sql << ": " << mysql_error(m_);
    }

private:
    MYSQL* m_;
};

}  // namespace

class ExportRun : public AppDirTest {
protected:
    void SetUp() override {
        if (env("PELORIX_MYSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
        AppDirTest::SetUp();
        db_ = "dbfxt_app_" + std::to_string(::getpid());
        Admin a("");
        a.exec("DROP DATABASE IF EXISTS " + db_);
        a.exec("CREATE DATABASE " + db_ + " CHARACTER SET utf8mb4");
        Profile p;
        ASSERT_TRUE(openSettingsTable(w_, p));
        p.VTIPO_SQL = "MYSQL";
        p.VHOST = env("PELORIX_MYSQL_HOST");
        p.VPORTA = env("PELORIX_MYSQL_PORT");
        p.VDATABASE = db_;
        p.VUSUARIO = env("PELORIX_MYSQL_USER");
        p.VSENHA = env("PELORIX_MYSQL_PASSWORD");
        ::setenv("PELORIX_PASSWORD", p.VSENHA.c_str(), 1);
        saveProfile(w_, p);
        w_.messages.clear();
    }
    void TearDown() override {
        if (db_.empty()) return;
        SR_END();
        AppDirTest::TearDown();
        Admin("").exec("DROP DATABASE IF EXISTS " + db_);
    }
    bool exists(const std::string& rel) { return std::filesystem::exists(dir_ / rel); }

    ScriptedWindows w_;
    std::string db_;
};

TEST_F(ExportRun, ExportsChosenTablesRepairsNamesAndReportsFailures) {
    {
        Admin a(db_);
        a.exec("CREATE TABLE Pedidos (id INT PRIMARY KEY, total DECIMAL(10,2))");
        a.exec("INSERT INTO Pedidos VALUES (1, 10.50), (2, -3.25)");
        a.exec("CREATE TABLE clientes (nome_do_cliente_a VARCHAR(20), nome_do_cliente_b VARCHAR(20), obs TEXT)");
        a.exec("INSERT INTO clientes VALUES ('Ana', 'Bia', REPEAT('x', 500))");
        a.exec("CREATE TABLE vazia (id INT)");
        a.exec("CREATE TABLE temp (id INT)");
        a.exec("INSERT INTO temp VALUES (7)");
        a.exec("CREATE TABLE `mal-nome` (id INT)");
        a.exec("CREATE TABLE gone (id INT)");
        a.exec("CREATE VIEW quebrada AS SELECT id FROM gone");
        a.exec("DROP TABLE gone");
    }
    // What an earlier run left: a table that will fail now stays as it was,
    // and a memo file whose table no longer has memo fields goes away.
    std::filesystem::create_directories(dir_ / "dbf");
    { std::ofstream(dir_ / "dbf" / "quebrada.dbf") << "earlier"; }
    { std::ofstream(dir_ / "dbf" / "pedidos.fpt") << "stale"; }

    w_.choiceFromOffered = true;
    w_.answers = {true};  // view a table at the end
    w_.listChoice = 1;
    const ExportRunResult r = EXPORTA_SQL(w_);

    EXPECT_EQ(r.status, ExportStatus::SomeFailed);
    EXPECT_TRUE(exists("dbf/pedidos.dbf"));
    EXPECT_FALSE(exists("dbf/pedidos.fpt"));
    EXPECT_TRUE(exists("dbf/clientes.dbf"));
    EXPECT_TRUE(exists("dbf/clientes.fpt"));
    EXPECT_TRUE(exists("dbf/vazia.dbf"));
    EXPECT_TRUE(exists("dbf/temp.dbf"));
    EXPECT_FALSE(exists("dbf/mal-nome.dbf"));
    EXPECT_EQ(readFile(dir_ / "dbf" / "quebrada.dbf"), "earlier");
    EXPECT_TRUE(std::filesystem::is_empty(resolvePath(kExportWorkFolder)));

    // The offered names are the catalog's, upper case; the selection is lower case.
    EXPECT_NE(std::find(w_.offeredTables.begin(), w_.offeredTables.end(), "PEDIDOS"), w_.offeredTables.end());
    for (const TableOutcome& t : r.tables) {
        const bool shouldFail = t.name == "mal-nome" || t.name == "quebrada";
        EXPECT_EQ(t.written, !shouldFail) << t.name << ": " << t.error;
    }
    ASSERT_FALSE(w_.messages.empty());
    EXPECT_NE(w_.messages[0].find("mal-nome"), std::string::npos);
    EXPECT_NE(w_.messages[0].find("quebrada"), std::string::npos);
    ASSERT_FALSE(w_.questions.empty());
    EXPECT_EQ(w_.questions.back(), "Exportação de dados concluida, Deseja Visualizar Alguma Tabela ?");

    // The repair renamed the colliding field, and the chooser offered the files.
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("dbf\\clientes"), "CHK", false, true));
    EXPECT_EQ(FIELDNAME(2), "CAMPO002");
    EXPECT_EQ(FIELDGET(3).text(), std::string(500, 'x'));
    DBCLOSEAREA();
    EXPECT_EQ(w_.viewed, 1);
    EXPECT_EQ(SELECT("TEMP"), 0);
    EXPECT_EQ(w_.chooserItems, r.tableFiles);
    EXPECT_GT(SELECT(kSettingsAlias), 0);  // the settings table stays open for the next run
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 0);
    EXPECT_NE(readFile(dir_ / "sqlerror.log").find("quebrada"), std::string::npos);
}

TEST_F(ExportRun, BusyTextsCountEveryChosenTable) {
    {
        Admin a(db_);
        a.exec("CREATE TABLE a1 (id INT)");
        a.exec("CREATE TABLE a2 (id INT)");
        a.exec("CREATE TABLE `a 3` (id INT)");
    }
    w_.tableChoice = {"a1", "a 3", "a2"};
    const ExportRunResult r = EXPORTA_SQL(w_);
    std::vector<std::string> progress;
    for (const std::string& t : w_.busyTexts)
        if (t.rfind("Aguarde, Exportando Tabela.: ", 0) == 0) progress.push_back(t);
    EXPECT_EQ(progress, (std::vector<std::string>{"Aguarde, Exportando Tabela.:   33 % - a1",
                                                  "Aguarde, Exportando Tabela.:   67 % - a 3",
                                                  "Aguarde, Exportando Tabela.:  100 % - a2"}));
    EXPECT_EQ(r.status, ExportStatus::SomeFailed);
    EXPECT_EQ(exportProgressText(1, 8, "x"), "Aguarde, Exportando Tabela.:   13 % - x");
}

TEST_F(ExportRun, ConnectionFailuresEndTheRunWithTheirMessage) {
    Profile p;
    ASSERT_TRUE(loadProfile(p));
    w_.messages.clear();
    EXPECT_FALSE(TESTA_CONEXAO_SQL(w_, "ORACLE", p.VHOST, "1521", p.VDATABASE, p.VUSUARIO, p.VSENHA, ""));
    EXPECT_FALSE(TESTA_CONEXAO_SQL(w_, "MYSQL", p.VHOST, p.VPORTA, p.VDATABASE, p.VUSUARIO, "wrong", ""));
    EXPECT_TRUE(TESTA_CONEXAO_SQL(w_, "MYSQL", p.VHOST, p.VPORTA, p.VDATABASE, p.VUSUARIO, p.VSENHA, ""));
    EXPECT_EQ(w_.messages, (std::vector<std::string>{"Não Conectou ao Banco de Dados, Favor revisar",
                                                     "Não Conectou ao Banco de Dados, Favor revisar",
                                                     "Conexão realizada com Sucesso"}));
    EXPECT_TRUE(w_.tested);
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 0);
    EXPECT_EQ(readFile(dir_ / "sqlerror.log").find("wrong"), std::string::npos);  // no password in a log

    // An empty database: the run ends with its message and no connection left.
    w_.messages.clear();
    const ExportRunResult r = EXPORTA_SQL(w_);
    EXPECT_EQ(r.status, ExportStatus::NothingExported);
    EXPECT_EQ(w_.messages.back(), "Não foi localizada Nenhuma Tabela, Favor revisar o banco de dados");
    EXPECT_EQ(SR_GETACTIVECONNECTION(), 0);
}

TEST_F(ExportRun, NamesThatDifferOnlyInCaseShareNoFileAndReasonsAreSaid) {
    {
        Admin a(db_);
        a.exec("CREATE TABLE Pedidos (id INT)");
        a.exec("INSERT INTO Pedidos VALUES (1)");
        a.exec("CREATE TABLE pedidos (id INT)");
        a.exec("INSERT INTO pedidos VALUES (2), (3)");
        a.exec("CREATE TABLE `mal-nome` (id INT)");
        a.exec("CREATE TABLE `com espaco` (id INT)");
    }
    // What a killed run left in the work folder goes at the start of the next.
    std::filesystem::create_directories(resolvePath(kExportWorkFolder));
    { std::ofstream(resolvePath(kExportWorkFolder) / "STALE.dbf") << "left by a killed run"; }

    w_.choiceFromOffered = true;  // every offered name, "pedidos" twice
    const ExportRunResult r = EXPORTA_SQL(w_);

    EXPECT_EQ(r.status, ExportStatus::SomeFailed);
    EXPECT_FALSE(exists("dbf/.export/STALE.dbf"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("dbf\\pedidos"), "CHK", false, true));
    EXPECT_EQ(LASTREC(), 1);  // Pedidos, the first in catalog order
    DBCLOSEAREA();
    // Each chosen table once; the second "pedidos" of the catalog is reported by its own name.
    std::map<std::string, std::string> why;
    int pedidos = 0;
    for (const TableOutcome& t : r.tables) {
        if (t.name == "pedidos") {
            ++pedidos;
            if (t.written) continue;
        }
        EXPECT_FALSE(why.count(t.name)) << t.name << " reported twice";
        why[t.name] = t.written ? "written" : t.error;
    }
    EXPECT_EQ(pedidos, 2);
    EXPECT_EQ(why["pedidos"], "a tabela Pedidos, de mesmo nome a não ser por maiúsculas e minúsculas, já ocupa o "
                              "arquivo dbf\\pedidos.dbf");
    EXPECT_EQ(why["mal-nome"], "o nome tem hífen, que um nome de arquivo de tabela não pode ter");
    EXPECT_EQ(why["com espaco"], "o nome tem espaço em branco, que um nome de arquivo de tabela não pode ter");
    ASSERT_FALSE(w_.messages.empty());
    EXPECT_NE(w_.messages[0].find("pedidos"), std::string::npos);
    ASSERT_FALSE(w_.questions.empty());
    EXPECT_EQ(w_.questions.back(), "Exportação de dados concluida, Deseja Visualizar Alguma Tabela ?");
}
