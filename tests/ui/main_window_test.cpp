// The main window on Qt's offscreen platform: its layout against the tables
// of the window, its states, the kind list, validation, save and test
// against the real test server, the exit question, and the behaviours in
// which Qt's defaults differ from the window's (named in the test names).
#include "ui/busy_window.h"
#include "ui/main_window.h"
#include "ui/resources.h"
#include "ui_test_support.h"

#include "app/code_page_choice.h"
#include "app/settings_table.h"
#include "table/table_ops.h"

#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace pelorix;
using pelorix::testing::AppDirTest;
using pelorix::testing::MysqlServer;
using pelorix::testing::TestQtWindows;
using pelorix::ui::MainWindow;

namespace {

// Accented literals here are UTF-8 bytes, so they are decoded once and compared with the widgets'
// texts as whole characters, not byte by byte.
QString u(const char* s) { return QString::fromUtf8(s); }

}  // namespace

// Gives each test a started flow and a shown, active window, both built on the same recording
// object w. A test acts on win as a user would, then reads what was asked, announced or picked
// from w and what was stored from the flow's profile.
class MainWindowTest : public AppDirTest {
protected:
    // The order matters: the application directory comes first, the Qt application must exist
    // before any widget, and the flow is started before the window is built on it. A failed
    // assertion here keeps the test body from running, though TearDown still runs and may find win
    // or flow null.
    void SetUp() override {
        AppDirTest::SetUp();
        pelorix::testing::qtApp();
        ::setenv("PELORIX_PASSWORD", "", 1);  // keep the desktop's credential store out of it
        flow = std::make_unique<MainWindowFlow>(w);
        ASSERT_TRUE(flow->startUp());
        win = std::make_unique<MainWindow>(w, *flow);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        // Qt delivers focus events and settles the focus widget only in the active window. Tests
        // about leaving the kind list or moving on with Enter would fail without this, so an
        // exposed window alone is not enough.
        win->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    }
    // Reverse of SetUp: the window was built on a reference to the flow, so it goes first, and
    // both go before the base class ends the directory's use.
    void TearDown() override {
        win.reset();
        flow.reset();
        AppDirTest::TearDown();
    }

    // Replaces the four texts outright, so it can be called repeatedly in a loop. It moves no
    // focus, and it leaves kind, port and charset as they are; a port set by the kind list
    // therefore survives the call.
    void fill(const std::string& host, const std::string& database, const std::string& user,
              const std::string& password) {
        win->oHOST->setText(QString::fromStdString(host));
        win->oDATABASE->setText(QString::fromStdString(database));
        win->oUSUARIO->setText(QString::fromStdString(user));
        win->oSENHA->setText(QString::fromStdString(password));
    }
    // Chooses a kind with the keyboard, as a user does.
    void chooseKind(const char* kind) {
        // The kind must be the full text of an item, since the loops step toward the index
        // findText returns. From FIREBIRD at 0, POSTGRESQL at 3 takes three Downs and passes
        // through MYSQL and ORACLE on the way. The focus stays on the list afterwards, so the next
        // setFocus elsewhere counts as leaving it and sets the port again.
        win->oTIPO_SQL->setFocus();
        const int target = win->oTIPO_SQL->findText(QString::fromLatin1(kind));
        while (win->oTIPO_SQL->currentIndex() < target) QTest::keyClick(win->oTIPO_SQL, Qt::Key_Down);
        while (win->oTIPO_SQL->currentIndex() > target) QTest::keyClick(win->oTIPO_SQL, Qt::Key_Up);
    }
    // The controls that lock once a connection is tested. The code page list is left out because
    // it stays open then, and the file picker because its state follows the kind as well.
    std::vector<QWidget*> inputs() const {
        return {win->oTIPO_SQL, win->oPORTA, win->oHOST, win->oDATABASE, win->oUSUARIO, win->oSENHA, win->oCHARSET};
    }
    // The export button and the inputs are opposites: one side is enabled exactly when the other
    // is not. Save and test stays enabled in both states, so a tested profile can be tested again.
    void expectTested(bool tested) {
        EXPECT_EQ(win->oButton1_export->isEnabled(), tested);
        for (QWidget* in : inputs()) EXPECT_EQ(in->isEnabled(), !tested) << in->objectName().toStdString();
        EXPECT_TRUE(win->oButton1->isEnabled());
    }

    // Declared first so that it is destroyed last; flow and win are both constructed from it.
    TestQtWindows w;
    std::unique_ptr<MainWindowFlow> flow;
    std::unique_ptr<MainWindow> win;
};

TEST_F(MainWindowTest, EveryControlSitsWhereTheTableSaysInsideTheClientArea) {
    // Equal minimum and maximum sizes are what make the window impossible to resize, so the fixed
    // positions below hold at all times.
    EXPECT_EQ(win->size(), QSize(600, 280));
    EXPECT_EQ(win->minimumSize(), QSize(600, 280));
    EXPECT_EQ(win->maximumSize(), QSize(600, 280));
    struct Case {
        QWidget* control;
        QRect rect;
    };
    const Case controls[] = {
        {win->grpConfiguracao, {5, 5, 590, 225}},   {win->oTIPO_SQL, {120, 40, 150, 24}},
        {win->oPORTA, {434, 40, 100, 24}},          {win->oHOST, {120, 70, 415, 24}},
        {win->oDATABASE, {120, 100, 415, 24}},      {win->o_Obtn1, {545, 100, 24, 24}},
        {win->oUSUARIO, {120, 130, 150, 24}},       {win->oSENHA, {385, 130, 150, 24}},
        {win->oCHARSET, {120, 160, 150, 24}},       {win->oButton1_export, {10, 235, 180, 38}},
        {win->oButton1, {355, 235, 130, 38}},       {win->oButton2, {495, 235, 100, 38}},
    };
    const QRect client(0, 0, 600, 280);
    for (const Case& c : controls) {
        EXPECT_EQ(c.control->geometry(), c.rect) << c.control->objectName().toStdString();
        EXPECT_TRUE(client.contains(c.control->geometry())) << c.control->objectName().toStdString();
        // Controls are siblings of the group box, not its children. geometry() is relative to the
        // parent, so one placed inside the box would be offset by the box's own corner at 5, 5 and
        // the rectangles would no longer be window coordinates.
        EXPECT_EQ(c.control->parentWidget(), win.get());
    }
    // The buttons end at 273 of 280.
    EXPECT_EQ(win->oButton2->geometry().bottom() + 1, 273);

    struct LabelCase {
        const char* text;
        QRect rect;
    };
    const LabelCase labels[] = {
        {"Tipo de Banco:", {31, 42, 100, 22}}, {"Porta de Conexão:", {320, 42, 100, 22}},
        {"Host de Conexão:", {15, 72, 100, 22}}, {"Base de dados:", {27, 102, 100, 22}},
        {"Usuario:", {62, 132, 100, 22}},       {"Senha:", {330, 132, 100, 22}},
        {"CharSet:", {64, 162, 100, 22}},
    };
    // Only labels placed directly on the window count; a recursive search could also pick up
    // labels nested in other widgets and spoil the count of eight.
    const QList<QLabel*> found = win->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(found.size(), 8);  // the seven above and the code page's
    // Finds a label by its visible text, the only handle the tests have on it here, and gives null
    // when none matches, so callers assert before using the result.
    auto labelOf = [&](const char* text) {
        QLabel* label = nullptr;
        for (QLabel* f : found)
            if (f->text() == u(text)) label = f;
        return label;
    };
    for (const LabelCase& l : labels) {
        QLabel* label = labelOf(l.text);
        ASSERT_NE(label, nullptr) << l.text;
        EXPECT_EQ(label->geometry(), l.rect) << l.text;
        EXPECT_TRUE(client.contains(label->geometry())) << l.text;
    }

    // The code page list and its label take the free row inside the group
    // box, in line with the fields above, and cover no other control.
    QLabel* pageLabel = labelOf("Página de Código:");
    ASSERT_NE(pageLabel, nullptr);
    EXPECT_EQ(pageLabel->geometry(), QRect(13, 192, 100, 22));
    EXPECT_EQ(win->oPAGINA_CODIGO->geometry(), QRect(120, 190, 415, 24));
    EXPECT_EQ(win->oPAGINA_CODIGO->parentWidget(), win.get());
    // The casts give both pointers one common type, which the braced list needs.
    for (QWidget* added : {static_cast<QWidget*>(pageLabel), static_cast<QWidget*>(win->oPAGINA_CODIGO)}) {
        EXPECT_TRUE(win->grpConfiguracao->geometry().contains(added->geometry()));
        for (const Case& c : controls) {
            // The group box surrounds the new row and so must intersect it. The others must not:
            // the list covers y 190 to 213, between the charset field ending at 183 and the
            // buttons starting at 235.
            if (c.control != win->grpConfiguracao) {
                EXPECT_FALSE(added->geometry().intersects(c.rect)) << c.control->objectName().toStdString();
            }
        }
        for (const LabelCase& l : labels) EXPECT_FALSE(added->geometry().intersects(l.rect)) << l.text;
    }
}

TEST_F(MainWindowTest, TextsTooltipsLimitsAndStylesAreAsTabled) {
    EXPECT_EQ(win->windowTitle(), u("Configuração de Conexão com Servidor"));
    EXPECT_EQ(win->grpConfiguracao->title(), u("Configuração de Conexão com Servidor"));
    EXPECT_EQ(win->grpConfiguracao->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    const Qt::WindowFlags flags = win->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    QStringList kinds;
    for (int i = 0; i < win->oTIPO_SQL->count(); ++i) kinds << win->oTIPO_SQL->itemText(i);
    EXPECT_EQ(kinds, QStringList({"FIREBIRD", "MYSQL", "ORACLE", "POSTGRESQL"}));
    EXPECT_FALSE(win->oTIPO_SQL->isEditable());

    struct EditCase {
        QLineEdit* edit;
        int maxLength;
        const char* tip;
    };
    const EditCase edits[] = {
        {win->oPORTA, 5, "Informe a porta de Conexão com o Banco de dados"},
        {win->oHOST, 60, "Informe o Host ou IP de Conexão com o Banco de dados"},
        {win->oDATABASE, 80, "Informe o nome do banco de dados"},
        {win->oUSUARIO, 30, "Informe o usuario para a conexão"},
        {win->oSENHA, 30, "Informe a senha do usuario"},
        {win->oCHARSET, 15, "Informe o Ecoding ou Charset de conexão"},
    };
    for (const EditCase& e : edits) {
        EXPECT_EQ(e.edit->maxLength(), e.maxLength) << e.tip;
        EXPECT_EQ(e.edit->toolTip(), u(e.tip));
    }
    EXPECT_EQ(win->oSENHA->echoMode(), QLineEdit::Password);
    EXPECT_EQ(win->oTIPO_SQL->toolTip(), u("Selecione Aqui o Tipo de Banco de Dados"));
    EXPECT_EQ(win->o_Obtn1->toolTip(), u("Clique aqui para Buscar o local de um arquivo de banco de dados"));

    // The port mask: five positions, each a digit or a minus sign.
    win->oPORTA->setFocus();  // leaving the kind list set the port: clear it after
    win->oPORTA->clear();
    // Typed one key at a time: 1, the minus, 2, 3 and 4 are accepted, a and x are refused without
    // using up a position, and the final 5 is dropped because five positions are full.
    QTest::keyClicks(win->oPORTA, "1a-2x345");
    EXPECT_EQ(win->oPORTA->text(), "1-234");

    struct ButtonCase {
        QPushButton* button;
        const char* text;
        const char* tip;
        int bitmap;
    };
    const ButtonCase buttons[] = {
        {win->oButton1_export, "&Exportar para DBF", "Clique aqui para exportar para DBF", ui::kCheckMark},
        {win->oButton1, "&Salvar / Testa",
         "Clique aqui para salvar os dados da conexão e realizar o teste de conexão", ui::kCheckMark},
        {win->oButton2, "&Fechar", "Sair do sistema", ui::kExitDoor},
    };
    for (const ButtonCase& b : buttons) {
        EXPECT_EQ(b.button->text(), u(b.text));
        EXPECT_EQ(b.button->toolTip(), u(b.tip));
        EXPECT_EQ(b.button->iconSize(), QSize(32, 32));
        EXPECT_FALSE(b.button->icon().isNull());
    }
    EXPECT_EQ(ui::resourceBitmap(ui::kBinoculars).size(), QSize(24, 24));
    EXPECT_EQ(ui::resourceBitmap(ui::kExitDoor).size(), QSize(32, 32));
    EXPECT_FALSE(win->windowIcon().isNull());
}

TEST_F(MainWindowTest, FontsAreArialStandInByPixelHeight) {
    // pixelSize() gives -1 for a font sized in points, so this also holds the font to a pixel
    // height, which the fixed layout depends on.
    EXPECT_EQ(win->font().pixelSize(), 12);
    EXPECT_EQ(win->font().weight(), QFont::Normal);
    for (QWidget* c : inputs()) EXPECT_EQ(c->font().pixelSize(), 12);
    // Arial itself is not installed here; the metric-compatible face takes its place.
    const QString family = QFontInfo(win->oHOST->font()).family();
    // QFontInfo names the face actually used, where QFont would only repeat the one requested.
    EXPECT_TRUE(family == "Arial" || family == "Liberation Sans" || family == "Arimo") << family.toStdString();
}

TEST_F(MainWindowTest, FirstStartShowsFirebirdEmptyFieldsAndNoExport) {
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "dbf"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "PELORIX.DBF"));
    // FIREBIRD is shown as the first item without having been chosen, which is why the port is
    // still empty here although choosing that kind fills in 3050.
    EXPECT_EQ(win->oTIPO_SQL->currentText(), "FIREBIRD");
    for (QLineEdit* e : {win->oPORTA, win->oHOST, win->oDATABASE, win->oUSUARIO, win->oSENHA, win->oCHARSET})
        EXPECT_TRUE(e->text().isEmpty());
    expectTested(false);
    EXPECT_TRUE(win->o_Obtn1->isEnabled());
    EXPECT_TRUE(win->oCHARSET->isEnabled());
}

TEST_F(MainWindowTest, TabOrderIsCreationOrderAndThePickerIsNoTabStop) {
    // The code page list comes after the charset, the last field above it.
    std::vector<QWidget*> order;
    // The focus chain is a ring through the window's widgets, labels included, so the walk ends
    // when it is back at the kind list. Starting there fixes where the expected order begins.
    QWidget* start = win->oTIPO_SQL;
    QWidget* at = start;
    do {
        // Keeps only the widgets whose policy has the Tab bit. Enabled or not makes no difference
        // to the policy, so the export button is listed although it is disabled at this point.
        if (at->focusPolicy() & Qt::TabFocus) order.push_back(at);
        at = at->nextInFocusChain();
    } while (at != start);
    const std::vector<QWidget*> expected = {win->oTIPO_SQL, win->oPORTA,  win->oHOST,           win->oDATABASE,
                                            win->oUSUARIO,  win->oSENHA,  win->oCHARSET,        win->oPAGINA_CODIGO,
                                            win->oButton1_export, win->oButton1, win->oButton2};
    EXPECT_EQ(order, expected);
}

TEST_F(MainWindowTest, TheCodePageListKeepsTheFolderChoiceAndStaysOpenOnceTested) {
    QComboBox* pages = win->oPAGINA_CODIGO;
    EXPECT_FALSE(pages->isEditable());
    EXPECT_EQ(pages->toolTip(), u("Selecione a página de código do texto das tabelas exportadas"));
    const std::vector<CodePageChoice> choices = codePageChoices();
    ASSERT_EQ(pages->count(), static_cast<int>(choices.size()));
    for (int i = 0; i < pages->count(); ++i) EXPECT_EQ(pages->itemText(i).toStdString(), choices[size_t(i)].text);
    // Index 0 stands for no choice, and the flow then reports a null code page rather than some
    // default page.
    EXPECT_EQ(pages->currentIndex(), 0);  // no choice yet in this folder
    EXPECT_EQ(flow->codePage(), nullptr);

    // Chosen with the keyboard, as a user does.
    pages->setFocus();
    const int target = pages->findText(u("1251 - Windows, cirílico"));
    // Rules out -1 for a text not found as well as the entry for no choice, so the key loop below
    // has a real item ahead of it.
    ASSERT_GT(target, 0);
    while (pages->currentIndex() < target) QTest::keyClick(pages, Qt::Key_Down);
    EXPECT_EQ(flow->codePage(), codePageByNumber(1251));
    // The choice is stored as it is made, with no save. The keys passed over other pages on the
    // way, yet the file holds a single number, so each write replaces the last.
    EXPECT_EQ(readFile(dir_ / kCodePageChoiceFile), "1251\n");

    // Tested: the profile's inputs are locked, the list is not.
    w.setTested(true);
    // The state is set directly, so this needs no server.
    expectTested(true);
    EXPECT_TRUE(pages->isEnabled());
    w.setTested(false);

    // The next start in this folder shows the choice; a damaged file, none.
    auto again = [&] {
        // Imitates a new start in the same folder. Window and flow go first, then DBCLOSEALL
        // closes the tables so that the new flow opens them afresh. w is kept, so messages from
        // all the starts add up for the last check of the test.
        win.reset();
        flow.reset();
        DBCLOSEALL();
        flow = std::make_unique<MainWindowFlow>(w);
        EXPECT_TRUE(flow->startUp());
        win = std::make_unique<MainWindow>(w, *flow);
    };
    again();
    EXPECT_EQ(win->oPAGINA_CODIGO->currentText(), u("1251 - Windows, cirílico"));
    EXPECT_EQ(flow->codePage(), codePageByNumber(1251));
    {
        // The inner block closes the stream, which flushes it, before the next start reads the
        // file.
        std::ofstream damaged(dir_ / kCodePageChoiceFile, std::ios::binary | std::ios::trunc);
        // A valid page number followed by stray bytes: a reader that stopped at the last digit
        // would wrongly accept 1251, so the whole content has to be checked.
        damaged << "1251\x01\xFF";
    }
    again();
    EXPECT_EQ(win->oPAGINA_CODIGO->currentIndex(), 0);
    EXPECT_EQ(flow->codePage(), nullptr);
    EXPECT_TRUE(w.messages.empty()) << pelorix::testing::lines(w.messages);
}

TEST_F(MainWindowTest, ChoosingAKindSetsItsPortAndLeavingTheListResetsATypedPort) {
    // A value of its own, to tell two behaviours apart: MYSQL disables the field but keeps the
    // text, while going back to FIREBIRD replaces it with that kind's default.
    win->oCHARSET->setText("UTF8");
    chooseKind("MYSQL");
    EXPECT_EQ(win->oPORTA->text(), "3306");
    EXPECT_FALSE(win->o_Obtn1->isEnabled());
    EXPECT_FALSE(win->oCHARSET->isEnabled());
    EXPECT_EQ(win->oCHARSET->text(), "UTF8");
    EXPECT_EQ(flow->profile().VTIPO_SQL, "MYSQL");

    chooseKind("POSTGRESQL");
    EXPECT_EQ(win->oPORTA->text(), "5432");
    chooseKind("ORACLE");
    EXPECT_EQ(win->oPORTA->text(), "1521");

    chooseKind("FIREBIRD");
    EXPECT_EQ(win->oPORTA->text(), "3050");
    EXPECT_EQ(win->oCHARSET->text(), "ISO8859_1");
    EXPECT_TRUE(win->o_Obtn1->isEnabled());
    EXPECT_TRUE(win->oCHARSET->isEnabled());

    // A port typed, then the list entered and left again: back to the default.
    win->oPORTA->setFocus();
    // With the old port selected, the keys replace it. Typed after 3050 instead, they would leave
    // 30503, cut off by the limit of five.
    win->oPORTA->selectAll();
    QTest::keyClicks(win->oPORTA, "3051");
    EXPECT_EQ(flow->profile().VPORTA, "3051");
    // The list is entered and left with no change of item, so the reset comes from leaving it, not
    // from a new selection.
    win->oTIPO_SQL->setFocus();
    win->oHOST->setFocus();
    EXPECT_EQ(win->oPORTA->text(), "3050");
    EXPECT_EQ(flow->profile().VPORTA, "3050");
}

TEST_F(MainWindowTest, NoDefaultButtonsEnterMovesToTheNextControl) {
    // In a QDialog Qt makes push buttons auto-default, and Enter then clicks one instead of moving
    // on. Both properties must stay off for the steps below to work.
    for (QPushButton* b : win->findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
    }
    fill("h", "d", "u", "p");
    win->oHOST->setFocus();
    QTest::keyClick(win->oHOST, Qt::Key_Return);
    EXPECT_EQ(win->focusWidget(), win->oDATABASE);
    // The keypad's Enter must act like Return. The move also skips the picker beside the database
    // field, as it is no tab stop.
    QTest::keyClick(win->oDATABASE, Qt::Key_Enter);
    EXPECT_EQ(win->focusWidget(), win->oUSUARIO);
    // Enter saved nothing, asked nothing and left the window open.
    EXPECT_TRUE(w.messages.empty());
    EXPECT_TRUE(w.questions.empty());
    EXPECT_TRUE(win->isVisible());
}

TEST_F(MainWindowTest, ValidationShowsTheMessageAndFocusesTheField) {
    struct Case {
        const char* host;
        const char* database;
        const char* user;
        const char* password;
        QLineEdit* MainWindow::*field;
        const char* message;
    };
    // Each case lacks exactly one value, so the message shows which check fired. Blanks alone
    // count as missing for the host and the user.
    const Case cases[] = {
        {"   ", "d", "u", "p", &MainWindow::oHOST, "Obrigatorio informar o Host de conexão, Favor revisar"},
        {"h", "", "u", "p", &MainWindow::oDATABASE, "Obrigatorio informar o Banco de dados de Acesso, Favor revisar"},
        {"h", "d", " ", "p", &MainWindow::oUSUARIO, "Obrigatorio informar o Usuario de Acesso, Favor revisar"},
        {"h", "d", "u", "", &MainWindow::oSENHA, "Obrigatorio informar a Senha do Usuario, Favor revisar"},
    };
    for (const Case& c : cases) {
        w.messages.clear();
        fill(c.host, c.database, c.user, c.password);
        // Starts from a field that none of the cases expects, so the focus found afterwards was
        // moved by the validation and is not left over from the previous case.
        win->oCHARSET->setFocus();
        QTest::mouseClick(win->oButton1, Qt::LeftButton);
        ASSERT_EQ(w.messages.size(), 1u) << c.message;
        EXPECT_EQ(w.messages[0], c.message);
        // unique_ptr has no ->* operator, so the member pointer is applied to the raw pointer.
        EXPECT_EQ(win->focusWidget(), win.get()->*c.field) << c.message;
        EXPECT_TRUE(w.questions.empty());
    }
    // Nothing was written.
    DBSELECTAREA(kSettingsAlias);
    // Three of the cases did carry the host h, so a blank HOST in the first record shows that
    // validation comes before any write.
    DBGOTOP();
    EXPECT_EQ(trimRight(FIELDGETNAME("HOST").text()), "");
}

TEST_F(MainWindowTest, SaveThenTestAgainstTheServerGivesTheTestedState) {
    const auto server = MysqlServer::get();
    if (!server) GTEST_SKIP() << "needs the MariaDB test server (scripts/with-servers.sh)";
    chooseKind("MYSQL");
    win->oPORTA->setFocus();  // the port is typed after leaving the kind list
    win->oPORTA->setText(QString::fromStdString(server->port));
    fill(server->host, server->database, server->user, server->password);
    // One yes, for the offer to test. Questions beyond the list are answered no.
    w.answers = {true};
    QTest::keyClick(win.get(), Qt::Key_S, Qt::AltModifier);  // the accelerator of "&Salvar / Testa"
    (void)QTest::qWaitFor([&] { return !w.questions.empty(); }, 2000);  // a mnemonic clicks after a moment
    ASSERT_EQ(w.questions.size(), 1u) << pelorix::testing::lines(w.messages);
    EXPECT_EQ(w.questions[0], "Informações salvas com sucesso, Deseja testar a Conexão agora?");
    ASSERT_FALSE(w.messages.empty());
    EXPECT_EQ(w.messages.back(), "Conexão realizada com Sucesso");
    EXPECT_EQ(w.busyTexts.front(), "Aguarde Testando conexão...");
    expectTested(true);
    // The busy window is gone.
    EXPECT_TRUE(w.busyWindow() == nullptr || !w.busyWindow()->isVisible());

    // Tested: the picker (enabled for FIREBIRD only, so enabled here by hand)
    // only says so.
    EXPECT_FALSE(win->o_Obtn1->isEnabled());
    win->enableControl(MainControl::FilePicker, true);
    QTest::mouseClick(win->o_Obtn1, Qt::LeftButton);
    EXPECT_EQ(w.messages.back(), "Conexão já testada");
    EXPECT_EQ(w.pickerCalls, 0);

    // A failing test returns the window to its untested state.
    win->setTested(false);
    win->oSENHA->setText("wrong-password");
    w.answers = {true};
    QTest::mouseClick(win->oButton1, Qt::LeftButton);
    EXPECT_EQ(w.messages.back(), "Não Conectou ao Banco de Dados, Favor revisar");
    // The kind is still MYSQL, which disabled the charset when it was chosen, yet the untested
    // state enables all the inputs, charset included.
    expectTested(false);
    QTest::mouseClick(win->o_Obtn1, Qt::LeftButton);
    EXPECT_EQ(w.pickerCalls, 1);  // untested again: the file dialog
}

TEST_F(MainWindowTest, ThePickerFillsTheDatabaseField) {
    w.pickedFile = "/srv/firebird/VENDAS.FDB";
    // Works without choosing a kind because the first start shows FIREBIRD, the kind that enables
    // the picker.
    QTest::mouseClick(win->o_Obtn1, Qt::LeftButton);
    EXPECT_EQ(w.pickerCalls, 1);
    EXPECT_EQ(win->oDATABASE->text(), "/srv/firebird/VENDAS.FDB");
    EXPECT_EQ(flow->profile().VDATABASE, "/srv/firebird/VENDAS.FDB");
}

TEST_F(MainWindowTest, EscCloseBoxAndFecharAskAndNoKeepsTheSettingsTableOpen) {
    // No answers are set, so each of these four ways out is answered no and the same window serves
    // the next one.
    const std::function<void()> ways[] = {
        [&] { QTest::keyClick(win->oHOST, Qt::Key_Escape); },
        [&] { win->close(); },
        [&] { QTest::mouseClick(win->oButton2, Qt::LeftButton); },
        [&] {
            QTest::keyClick(win.get(), Qt::Key_F, Qt::AltModifier);
            (void)QTest::qWaitFor([&] { return !w.questions.empty(); }, 2000);
        },
    };
    for (const auto& leave : ways) {
        w.questions.clear();
        leave();
        // Exactly one: a way out that ran through two handlers would ask twice.
        ASSERT_EQ(w.questions.size(), 1u) << pelorix::testing::lines(w.messages);
        EXPECT_EQ(w.questions[0], "Deseja Realmente Sair do Programa ?");
        EXPECT_TRUE(win->isVisible());
        // SELECT gives the work area of an open alias and 0 for one that is not open; after a real
        // exit the last check expects 0.
        EXPECT_GT(SELECT(kSettingsAlias), 0);
    }
    // A save still works after No.
    fill("h", "d", "u", "p");
    QTest::mouseClick(win->oButton1, Qt::LeftButton);
    EXPECT_EQ(w.questions.back(), "Informações salvas com sucesso, Deseja testar a Conexão agora?");

    w.answers = {true};
    QTest::mouseClick(win->oButton2, Qt::LeftButton);
    EXPECT_FALSE(win->isVisible());
    EXPECT_EQ(SELECT(kSettingsAlias), 0);
}

TEST_F(MainWindowTest, InputDuringARunIsDiscardedNotQueued) {
    chooseKind("ORACLE");  // a test that makes no connection, still a run with a busy window
    fill("h", "d", "u", "p");
    int busyCalls = 0;
    w.onBusy = [&](const std::string&) {
        // Only the first busy text sends input. The counter is raised after the comparison, so the
        // first call sees 0 and goes on, and later ones return at once.
        if (busyCalls++ > 0) return;
        // Clicks, Esc, the accelerators and a close request from the window
        // system, some delivered at once, some still pending when the run ends.
        QTest::mouseClick(win->oButton1, Qt::LeftButton);
        QTest::mouseClick(win->o_Obtn1, Qt::LeftButton);
        QTest::keyClick(win->oHOST, Qt::Key_Escape);
        QTest::keyClick(win.get(), Qt::Key_F, Qt::AltModifier);
        // Posted, not sent, so press and release wait in the event queue, which owns them from
        // here on. The point 5, 5 lies inside the 100 by 38 button, so together they would make a
        // full click if they were delivered.
        QCoreApplication::postEvent(win->oButton2, new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5),
                                                                   win->oButton2->mapToGlobal(QPointF(5, 5)),
                                                                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(win->oButton2, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(5, 5),
                                                                   win->oButton2->mapToGlobal(QPointF(5, 5)),
                                                                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        win->windowHandle()->close();  // as the window manager asks
    };
    // A single yes, used up by the save's question. An exit question let through would be answered
    // no and leave the window open, so it is the count of questions that would reveal it.
    w.answers = {true};
    QTest::mouseClick(win->oButton1, Qt::LeftButton);
    QTest::qWait(300);  // long enough for a mnemonic's delayed click
    // One question (the save's), one test, its one result; no second run,
    // no picker, no exit question.
    ASSERT_EQ(w.questions.size(), 1u) << pelorix::testing::lines(w.questions);
    EXPECT_EQ(w.pickerCalls, 0);
    EXPECT_EQ(std::count(w.busyTexts.begin(), w.busyTexts.end(), "Aguarde Testando conexão..."), 1);
    ASSERT_FALSE(w.messages.empty());
    EXPECT_EQ(w.messages.back(), "Não Conectou ao Banco de Dados, Favor revisar");
    // Counts the result itself, since a second run would repeat the same text and the check on the
    // last message alone would still pass.
    EXPECT_EQ(std::count(w.messages.begin(), w.messages.end(), w.messages.back()), 1);
    EXPECT_TRUE(win->isVisible());
    // After the run the window takes input again.
    QTest::mouseClick(win->oButton2, Qt::LeftButton);
    EXPECT_EQ(w.questions.back(), "Deseja Realmente Sair do Programa ?");
}
