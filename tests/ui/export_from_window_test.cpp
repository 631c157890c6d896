// An export started from the main window against the MariaDB test server:
// a quick tap of Esc while a table is written stops the run after that table.
// The tap is either delivered at once, or left queued as the window system
// leaves it while the program is busy writing the table. The code page
// chosen in the window is the one the table's text is written in.
#include "ui/busy_window.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

#include "app/main_flow.h"
#include "sql/registry.h"
#include "table/file_utils.h"
#include "table/table_ops.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>

#include <unistd.h>

using namespace pelorix;
using pelorix::testing::AppDirTest;
using pelorix::testing::MysqlServer;
using pelorix::testing::TestQtWindows;

namespace {

std::string connString(const MysqlServer& s) {
    return "MySQL=" + s.host + ";UID=" + s.user + ";PWD=" + s.password + ";DTB=" + s.database + ";PRT=" + s.port;
}

// Runs statements on a connection of its own, ended (and so committed) at once.
void run(const MysqlServer& s, const std::vector<std::string>& statements) {
    const int h = SR_ADDCONNECTION(3, connString(s));
    ASSERT_GT(h, 0);
    for (const std::string& sql : statements) SR_GETCONNECTION(h)->Exec(sql);
    SR_ENDCONNECTION(h);
}

}  // namespace

class ExportFromWindow : public AppDirTest {
protected:
    void SetUp() override {
        AppDirTest::SetUp();
        pelorix::testing::qtApp();
        server = MysqlServer::get();
        if (!server) GTEST_SKIP() << "needs the MariaDB test server (scripts/with-servers.sh)";
        // The export reads the password as the saved profile gives it.
        ::setenv("PELORIX_PASSWORD", server->password.c_str(), 1);
        const std::string base = "escstop" + std::to_string(::getpid());
        tables = {base + "_a", base + "_b", base + "_c"};
        std::vector<std::string> sql;
        for (const std::string& t : tables) {
            sql.push_back("CREATE TABLE " + t + " (id INT, nome VARCHAR(20))");
            sql.push_back("INSERT INTO " + t + " VALUES (1, 'um'), (2, 'dois')");
        }
        run(*server, sql);
    }
    void TearDown() override {
        if (server) {
            DBCLOSEALL();
            std::vector<std::string> sql;
            for (const std::string& t : tables) sql.push_back("DROP TABLE IF EXISTS " + t);
            run(*server, sql);
        }
        AppDirTest::TearDown();
    }

    // The main window, showing the server's profile tested, so that its
    // export button is enabled.
    std::unique_ptr<ui::MainWindow> testedWindow(MainWindowFlow& flow) {
        auto win = std::make_unique<ui::MainWindow>(w, flow);
        win->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        win->oHOST->setFocus();  // leaving the kind list would reset the port
        flow.profile() =
            Profile{"MYSQL", server->host, server->port, server->database, server->user, server->password, ""};
        win->showProfile();
        w.answers = {true};  // test the saved profile
        QTest::mouseClick(win->oButton1, Qt::LeftButton);
        EXPECT_TRUE(win->oButton1_export->isEnabled()) << pelorix::testing::lines(w.messages);
        return win;
    }
    // True when the busy text is the progress text of `table`.
    static bool exporting(const std::string& busyText, const std::string& table) {
        return busyText.size() > table.size() + 3 && busyText.substr(busyText.size() - table.size() - 3) == " - " + table;
    }

    std::optional<MysqlServer> server;
    std::vector<std::string> tables;
    TestQtWindows w;
};

TEST_F(ExportFromWindow, EscTappedBetweenTablesAsksAfterThatTable) {
    MainWindowFlow flow(w);
    ASSERT_TRUE(flow.startUp());
    const std::unique_ptr<ui::MainWindow> win = testedWindow(flow);
    ASSERT_TRUE(win->oButton1_export->isEnabled());

    w.tableChoice = tables;
    // While the first table is being written the user taps Esc: press and
    // release both arrive before the run looks at the key.
    w.onBusy = [&](const std::string& text) {
        if (exporting(text, tables[0])) QTest::keyClick(w.busyWindow(), Qt::Key_Escape);
    };
    w.questions.clear();
    w.answers = {true};  // yes, stop; then no table to view
    QTest::mouseClick(win->oButton1_export, Qt::LeftButton);

    ASSERT_EQ(w.questions.size(), 2u) << pelorix::testing::lines(w.questions) << pelorix::testing::lines(w.messages);
    EXPECT_EQ(w.questions[0], "Deseja Realmente Parar a Exportação de dados ?");
    // A stopped run never claims success.
    EXPECT_EQ(w.questions[1], "Exportação de dados interrompida, Deseja Visualizar Alguma Tabela ?");
    EXPECT_TRUE(pelorix::FILE("dbf\\" + tables[0] + ".dbf"));
    EXPECT_FALSE(pelorix::FILE("dbf\\" + tables[1] + ".dbf"));
    EXPECT_FALSE(pelorix::FILE("dbf\\" + tables[2] + ".dbf"));
    // The busy window is gone and the window takes input again.
    EXPECT_TRUE(w.busyWindow() == nullptr || !w.busyWindow()->isVisible());
    EXPECT_TRUE(win->oButton1_export->isEnabled());
}

TEST_F(ExportFromWindow, EscQueuedWhileATableIsWrittenStopsRightAfterThatTable) {
    MainWindowFlow flow(w);
    ASSERT_TRUE(flow.startUp());
    const std::unique_ptr<ui::MainWindow> win = testedWindow(flow);
    ASSERT_TRUE(win->oButton1_export->isEnabled());
    w.tableChoice = tables;
    for (size_t tapped : {size_t{0}, size_t{2}}) {  // the first table, the last table
        SCOPED_TRACE("Esc while writing " + tables[tapped]);
        for (const std::string& t : tables) pelorix::FERASE(Value("dbf\\" + t + ".dbf"));
        // The tap arrives while the table is written: the program reads no
        // input then, so press and release wait in the queue.
        w.onBusy = [&](const std::string& text) {
            if (!exporting(text, tables[tapped])) return;
            QWidget* busy = w.busyWindow();
            QCoreApplication::postEvent(busy, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            QCoreApplication::postEvent(busy, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
        };
        w.questions.clear();
        w.answerTo = {{"Deseja Realmente Parar a Exportação de dados ?", true}};  // no table to view after
        QTest::mouseClick(win->oButton1_export, Qt::LeftButton);

        ASSERT_EQ(w.questions.size(), 2u) << pelorix::testing::lines(w.questions)
                                          << pelorix::testing::lines(w.messages);
        EXPECT_EQ(w.questions[0], "Deseja Realmente Parar a Exportação de dados ?");
        EXPECT_EQ(w.questions[1], "Exportação de dados interrompida, Deseja Visualizar Alguma Tabela ?");
        for (size_t i = 0; i < tables.size(); ++i)
            EXPECT_EQ(pelorix::FILE("dbf\\" + tables[i] + ".dbf"), i <= tapped) << tables[i];
    }
}

TEST_F(ExportFromWindow, TheCodePageChosenInTheWindowIsTheTablesPage) {
    // "Ação São Paulo ñ ¿ €" in UTF-8, whatever the session's character set.
    const std::string table = tables[0];
    run(*server, {"DROP TABLE " + table,
                  "CREATE TABLE " + table + " (id INT, nome VARCHAR(30) CHARACTER SET utf8mb4)",
                  "INSERT INTO " + table +
                      " VALUES (1, _utf8mb4 X'41C3A7C3A36F2053C3A36F205061756C6F20C3B120C2BF20E282AC')"});
    MainWindowFlow flow(w);
    ASSERT_TRUE(flow.startUp());
    const std::unique_ptr<ui::MainWindow> win = testedWindow(flow);
    ASSERT_TRUE(win->oButton1_export->isEnabled());
    QComboBox* pages = win->oPAGINA_CODIGO;
    ASSERT_TRUE(pages->isEnabled());
    pages->setFocus();
    while (pages->currentText() != QString::fromUtf8("850 - DOS, Europa Ocidental") &&
           pages->currentIndex() < pages->count() - 1)
        QTest::keyClick(pages, Qt::Key_Down);
    ASSERT_EQ(flow.codePage(), codePageByNumber(850));

    w.tableChoice = {table};
    w.messages.clear();
    QTest::mouseClick(win->oButton1_export, Qt::LeftButton);
    DBCLOSEALL();

    auto read = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string file = read("dbf/" + table + ".dbf");
    ASSERT_GT(file.size(), 32u) << pelorix::testing::lines(w.messages);
    EXPECT_EQ(static_cast<unsigned char>(file[29]), 0x02);
    EXPECT_EQ(read("dbf/" + table + ".cpg"), "850");
    // Python's cp850 bytes, "?" for the euro sign the page lacks.
    EXPECT_NE(file.find("A\x87\xC6o S\xC6o Paulo \xA4 \xA8 ?"), std::string::npos);
    // The character the page lacked is counted in the log.
    const std::string log = read("sqlerror.log");
    EXPECT_NE(log.find("Characters outside code page 850 were written as ?"), std::string::npos) << log;
    EXPECT_NE(log.find("Count : 1"), std::string::npos) << log;
}

// While a table is written the busy window's text tells its rows, as the
// command line's busy line does.
TEST_F(ExportFromWindow, TheBusyWindowShowsTheRowsOfTheTableBeingWritten) {
    const std::string slow = tables[0] + "_slow";  // about a second: rows sent with a sleep each
    run(*server, {"CREATE VIEW " + slow + " AS SELECT seq AS n, SLEEP(0.00015) AS s FROM seq_1_to_5000"});
    MainWindowFlow flow(w);
    ASSERT_TRUE(flow.startUp());
    const std::unique_ptr<ui::MainWindow> win = testedWindow(flow);
    w.tableChoice = std::vector<std::string>{slow};
    std::vector<std::string> shown;  // the busy window's text while a figure was given
    w.onBusy = [&](const std::string& text) {
        if (text.find(" linhas") == std::string::npos) return;
        if (auto* label = w.busyWindow()->findChild<QLabel*>("oTimHabla")) shown.push_back(label->text().toStdString());
    };
    w.questions.clear();
    w.answers = {};  // no table to view
    QTest::mouseClick(win->oButton1_export, Qt::LeftButton);
    run(*server, {"DROP VIEW " + slow});

    ASSERT_FALSE(shown.empty()) << pelorix::testing::lines(w.busyTexts);
    const std::regex figures("Aguarde, Exportando Tabela\\.:  100 % - " + slow +
                             " - [0-9.]+ linhas, [0-9.]+ linhas/s, 0:0[0-9]");
    for (const std::string& text : shown) EXPECT_TRUE(std::regex_match(text, figures)) << text;
    EXPECT_TRUE(pelorix::FILE("dbf\\" + slow + ".dbf"));
}
