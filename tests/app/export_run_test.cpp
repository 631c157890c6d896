// The export run end to end against the real MariaDB server that the test
// command starts (scripts/with-servers.sh); skipped without it.
#include "app/export_run.h"
#include "app/duplicate_fields.h"
#include "app/export_work_folder.h"
#include "app/settings_table.h"
#include "base/file_names.h"
#include "app_test_support.h"
#include "mysql_admin.h"
#include "scripted_windows.h"
#include "sql/sql_access.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/stat.h>
#include <fstream>
#include <map>

using namespace pelorix;
using pelorix::testing::Admin;
using pelorix::testing::env;
using pelorix::testing::ScriptedWindows;

namespace {

// Makes a directory unwritable (on) or writable again (off). Root ignores
// permission bits, so for root the immutable attribute is used; false when
// neither works here.
bool setUnwritable(const std::filesystem::path& d, bool on) {
    if (::geteuid() != 0) {
        std::filesystem::permissions(d, on ? std::filesystem::perms(0555) : std::filesystem::perms(0755));
        return true;
    }
    const std::string cmd = std::string("chattr ") + (on ? "+i " : "-i ") + d.string() + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

}  // namespace

class ExportRun : public pelorix::testing::ServerDatabaseTest {
protected:
    ExportRun() : ServerDatabaseTest("dbfxt_app_") {}
    void SetUp() override {
        ServerDatabaseTest::SetUp();
        if (db_.empty()) return;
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
    bool exists(const std::string& rel) { return std::filesystem::exists(dir_ / rel); }

    ScriptedWindows w_;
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
    EXPECT_FALSE(exists("dbf/.export"));  // the run took its work folder away again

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
    EXPECT_GT(w_.viewedArea, 0);
    EXPECT_EQ(w_.viewedAlias, "TEMP");  // the viewer was given the table just opened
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
    ASSERT_EQ(r.tables.size(), 3u);
    EXPECT_EQ(r.tables[0].status, TableStatus::Exported);
    EXPECT_EQ(r.tables[1].status, TableStatus::PassedOver);  // "a 3" cannot be a file name
    EXPECT_EQ(r.tables[2].status, TableStatus::Exported);
    EXPECT_EQ(exportProgressText(1, 8, "x"), "Aguarde, Exportando Tabela.:   13 % - x");
}

TEST_F(ExportRun, AStopNamesTheTablesNotExportedAndClaimsNoSuccess) {
    {
        Admin a(db_);
        for (const char* t : {"s1", "s2", "s3"}) a.exec(std::string("CREATE TABLE ") + t + " (id INT)");
    }
    w_.tableChoice = {"s1", "s2", "s3"};
    w_.stopAtCall = 1;       // Esc after the first table
    w_.answers = {true};     // yes, stop
    const ExportRunResult r = EXPORTA_SQL(w_);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, ExportStatus::SomeFailed);
    ASSERT_EQ(r.tables.size(), 3u);
    EXPECT_TRUE(r.tables[0].written);
    EXPECT_FALSE(r.tables[1].written);
    EXPECT_FALSE(r.tables[2].written);
    EXPECT_EQ(r.tables[0].status, TableStatus::Exported);
    EXPECT_EQ(r.tables[1].status, TableStatus::Stopped);
    EXPECT_EQ(r.tables[2].status, TableStatus::Stopped);
    EXPECT_TRUE(exists("dbf/s1.dbf"));
    EXPECT_FALSE(exists("dbf/s2.dbf"));
    ASSERT_EQ(w_.messages.size(), 1u);
    EXPECT_EQ(w_.messages[0],
              "As seguintes Tabelas não foram exportadas: s2, s3. Verifique o arquivo sqlerror.log");
    ASSERT_FALSE(w_.questions.empty());
    EXPECT_EQ(w_.questions.back(), "Exportação de dados interrompida, Deseja Visualizar Alguma Tabela ?");
    for (const std::string& q : w_.questions) EXPECT_EQ(q.find("Sucesso"), std::string::npos) << q;
}

TEST_F(ExportRun, AnUnwritableFolderIsReportedAsAccessDeniedAndLoggedOnce) {
    Admin(db_).exec("CREATE TABLE t1 (id INT)");
    const std::filesystem::path dbf = dir_ / "dbf";
    std::filesystem::create_directories(dbf);
    if (!setUnwritable(dbf, true)) GTEST_SKIP() << "cannot make a directory unwritable here";
    w_.tableChoice = {"t1"};
    ExportRunResult r = EXPORTA_SQL(w_);
    // The work folder cannot be made: the run says why before it connects.
    EXPECT_EQ(r.status, ExportStatus::NothingExported);
    EXPECT_TRUE(r.tables.empty());
    EXPECT_TRUE(w_.offeredTables.empty());
    ASSERT_EQ(w_.messages.size(), 1u);
    EXPECT_NE(w_.messages[0].find("DOS Error 5: access denied"), std::string::npos) << w_.messages[0];

    // With the work folder there, the finished table cannot be moved into
    // place; the log names the table once.
    setUnwritable(dbf, false);
    std::filesystem::create_directories(resolvePath(kExportWorkFolder));
    setUnwritable(dbf, true);
    std::filesystem::remove(dir_ / "sqlerror.log");
    r = EXPORTA_SQL(w_);
    setUnwritable(dbf, false);
    ASSERT_EQ(r.tables.size(), 1u);
    EXPECT_FALSE(r.tables[0].written);
    EXPECT_EQ(countOf(readFile(dir_ / "sqlerror.log"), "Table t1 not exported"), 1u);
    EXPECT_FALSE(exists("dbf/t1.dbf"));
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

TEST_F(ExportRun, AnotherRunInTheFolderIsToldAtOnceAndLeftAlone) {
    Admin(db_).exec("CREATE TABLE t1 (id INT)");
    w_.tableChoice = {"t1"};
    {
        // Another run holds the folder (its lock is its own open file).
        ExportWorkFolder::Outcome outcome;
        std::string why;
        const auto other = ExportWorkFolder::take(kExportWorkFolder, outcome, why);
        ASSERT_TRUE(other) << why;
        { std::ofstream(resolvePath(other->runFolder()) / "t1.dbf") << "the other run's work"; }

        const ExportRunResult r = EXPORTA_SQL(w_);
        EXPECT_EQ(r.status, ExportStatus::FolderBusy);
        EXPECT_EQ(w_.messages, std::vector<std::string>{"outra exportação está em andamento nesta pasta"});
        EXPECT_TRUE(w_.offeredTables.empty());  // no connection, no choice
        EXPECT_TRUE(w_.questions.empty());
        EXPECT_EQ(readFile(resolvePath(other->runFolder()) / "t1.dbf"), "the other run's work");
    }
    // Once the other run has ended, the folder is free and left clean.
    w_.messages.clear();
    const ExportRunResult r = EXPORTA_SQL(w_);
    EXPECT_EQ(r.status, ExportStatus::AllWritten);
    EXPECT_TRUE(exists("dbf/t1.dbf"));
    EXPECT_FALSE(exists("dbf/.export"));
    EXPECT_FALSE(exists("dbf/.rebuild"));
}

TEST_F(ExportRun, WhatRunsThatAreGoneLeftIsClearedUnderTheLock) {
    Admin(db_).exec("CREATE TABLE t1 (id INT)");
    const std::filesystem::path work = resolvePath(kExportWorkFolder);
    std::filesystem::create_directories(work / "run-999999");
    { std::ofstream(work / "run-999999" / "t1.dbf") << "left by a killed run"; }
    { std::ofstream(work / ".lock") << ""; }  // its lock file; its lock died with it
    w_.tableChoice = {"t1"};
    const ExportRunResult r = EXPORTA_SQL(w_);
    EXPECT_EQ(r.status, ExportStatus::AllWritten);
    EXPECT_FALSE(exists("dbf/.export"));
}

TEST_F(ExportRun, ALinkedWorkFolderIsRefusedAndNothingOutsideDbfIsDeleted) {
    Admin(db_).exec("CREATE TABLE t1 (id INT)");
    const std::filesystem::path elsewhere = dir_ / "elsewhere";
    std::filesystem::create_directories(elsewhere / "run-1");
    { std::ofstream(elsewhere / "keep.dbf") << "keep"; }
    { std::ofstream(elsewhere / "run-1" / "keep.dbf") << "keep"; }
    { std::ofstream(elsewhere / "TEMP.DBF") << "keep"; }
    std::filesystem::create_directories(dir_ / "dbf");
    std::filesystem::create_directory_symlink(elsewhere, dir_ / "dbf" / ".export");
    w_.tableChoice = {"t1"};
    const ExportRunResult r = EXPORTA_SQL(w_);
    EXPECT_EQ(r.status, ExportStatus::NothingExported);
    ASSERT_EQ(w_.messages.size(), 1u);
    EXPECT_NE(w_.messages[0].find("link simbólico"), std::string::npos) << w_.messages[0];
    EXPECT_FALSE(exists("dbf/t1.dbf"));

    // The repair pass's own work folder, likewise linked: the rebuild fails,
    // the table stays as it is, and nothing is deleted where the link leads.
    std::filesystem::remove(dir_ / "dbf" / ".export");
    std::filesystem::create_directory_symlink(elsewhere, dir_ / "dbf" / ".rebuild");
    ASSERT_TRUE(DBCREATE(Value("dbf\\dup"), Value(List{Value(List{Value("NOME_LONGO"), Value("C"), Value(5), Value(0)}),
                                                    Value(List{Value("NOME_LONGO"), Value("C"), Value(5), Value(0)})}),
                         "DBFCDX"));
    std::vector<std::string> failed;
    repairDuplicateFieldNames(w_, &failed);
    EXPECT_EQ(failed, std::vector<std::string>{"dbf\\dup.dbf"});
    for (const char* f : {"keep.dbf", "run-1/keep.dbf", "TEMP.DBF"})
        EXPECT_EQ(readFile(elsewhere / f), "keep") << f;
}

TEST_F(ExportRun, APipeInPlaceOfTheLockFileIsRefusedWithoutWaiting) {
    const std::filesystem::path work = resolvePath(kExportWorkFolder);
    std::filesystem::create_directories(work);
    ASSERT_EQ(::mkfifo((work / ".lock").c_str(), 0600), 0);
    const ExportRunResult r = EXPORTA_SQL(w_);
    EXPECT_EQ(r.status, ExportStatus::NothingExported);
    ASSERT_EQ(w_.messages.size(), 1u);
    EXPECT_NE(w_.messages[0].find("não é um arquivo comum"), std::string::npos) << w_.messages[0];
    EXPECT_TRUE(w_.offeredTables.empty());
    EXPECT_TRUE(std::filesystem::is_fifo(work / ".lock"));
}
