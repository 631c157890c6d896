// The busy window, the key state the export reads, the input block of a
// lock wait, and the error dialog that ends the program.
#include "ui/busy_window.h"
#include "ui/error_dialog.h"
#include "ui/input_gate.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

#include "app/main_flow.h"
#include "app/record_locks.h"
#include "sql/registry.h"
#include "table/table_ops.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace pelorix;
using pelorix::testing::AppDirTest;
using pelorix::testing::MysqlServer;
using pelorix::testing::TestQtWindows;

namespace {

// Counts the paint events of the busy windows' text controls.
class PaintCounter : public QObject {
public:
    int paints = 0;
    QString lastText;
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->objectName() == "oTimHabla") {
            ++paints;
            lastText = static_cast<QLabel*>(o)->text();
        }
        return false;
    }
};

ui::BusyWindow* busyWindowOf(const QWindow* window) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* busy = dynamic_cast<ui::BusyWindow*>(top); busy && busy->windowHandle() == window) return busy;
    return nullptr;
}

// A desktop's window system maps a new window a moment after the program
// shows it, and whatever the program paints before that never reaches the
// screen. The offscreen platform maps at once; this holds back the first
// expose of every busy window for such a moment.
class LateMapping : public QObject {
public:
    explicit LateMapping(std::chrono::milliseconds delay) : delay_(delay) { qApp->installEventFilter(this); }
    ~LateMapping() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* window = qobject_cast<QWindow*>(o);
        if (e->type() != QEvent::Expose || window == nullptr || !e->spontaneous() || held_.contains(window) ||
            busyWindowOf(window) == nullptr)
            return false;
        held_.insert(window);
        QTimer::singleShot(delay_, this, [target = QPointer<QWindow>(window)] {
            if (!target) return;
            QExposeEvent mapped(QRect(QPoint(), target->size()));
            QCoreApplication::sendEvent(target, &mapped);
        });
        return true;
    }

private:
    std::chrono::milliseconds delay_;
    QSet<QWindow*> held_;
};

// Whether the busy window's text, as it stands, is on the screen: what the
// window system holds of the window (grabbed from the screen, not rendered
// anew) shows, where the text control lies, the pixels of that control
// drawn with its present text.
::testing::AssertionResult showsItsText(ui::BusyWindow* busy) {
    if (busy == nullptr) return ::testing::AssertionFailure() << "no busy window";
    const QImage screen = busy->screen()->grabWindow(busy->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    QLabel* text = busy->textControl();
    const QRect area = text->geometry() & busy->rect();
    const QImage expected =
        text->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(area.translated(-text->pos()));
    if (screen.isNull()) return ::testing::AssertionFailure() << "nothing of the window is on the screen";
    if (screen.copy(area) != expected)
        return ::testing::AssertionFailure() << "the screen does not show \"" << text->text().toStdString() << "\"";
    return ::testing::AssertionSuccess();
}

}  // namespace

class BusyWindowTest : public AppDirTest {
protected:
    void SetUp() override {
        AppDirTest::SetUp();
        pelorix::testing::qtApp();
    }
    TestQtWindows w;
};

TEST_F(BusyWindowTest, BusyWindowIsPaintedWithItsTextBeforeMsgrunReturns) {
    PaintCounter counter;
    w.busyOpen("Aguarde Conectando ao Banco.: MYSQL");
    // The next step may block (a connect, a lock wait): the text is on the screen already.
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(counter.lastText, "Aguarde Conectando ao Banco.: MYSQL");
    ui::BusyWindow* busy = w.busyWindow();
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(busy->windowTitle(), "Processando...");
    EXPECT_EQ(busy->size(), QSize(485, 95));
    EXPECT_EQ(busy->textControl()->geometry(), QRect(45, 20, 465, 20));
    EXPECT_EQ(busy->textControl()->font().pixelSize(), 12);
    EXPECT_EQ(busy->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_FALSE(busy->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(busy->windowFlags() & Qt::WindowSystemMenuHint);

    counter.paints = 0;
    w.busyText("Aguarde, Exportando Tabela.:   50 % - clientes");
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(counter.lastText, "Aguarde, Exportando Tabela.:   50 % - clientes");
    w.busyClose();
    EXPECT_FALSE(busy->isVisible());
}

// Each step that may block (the connection test, the connect, a table) comes
// right after busyOpen or busyText: the text must be on the screen by then,
// also when the window system maps the new window late.
TEST_F(BusyWindowTest, TheTextIsOnTheScreenWhenTheNextStepBegins) {
    LateMapping late(std::chrono::milliseconds(150));
    w.busyOpen("Aguarde Exportando Tabelas..");
    EXPECT_TRUE(showsItsText(w.busyWindow()));
    // The first table follows at once.
    w.busyText("Aguarde, Exportando Tabela.:   50 % - clientes");
    EXPECT_TRUE(showsItsText(w.busyWindow()));
    w.busyText("Aguarde, Exportando Tabela.:  100 % - pedidos");
    EXPECT_TRUE(showsItsText(w.busyWindow()));
    w.busyClose();
}

TEST_F(BusyWindowTest, WithoutATextTheDefaultTextIsShown) {
    w.busyOpen("");
    ASSERT_NE(w.busyWindow(), nullptr);
    EXPECT_EQ(w.busyWindow()->textControl()->text(), "Aguarde em processamento....");
    w.busyClose();
}

TEST_F(BusyWindowTest, OnlyFimRunClosesTheBusyWindow) {
    w.busyOpen("Aguarde Testando conexão...");
    ui::BusyWindow* busy = w.busyWindow();
    ASSERT_NE(busy, nullptr);
    // Alt+F4 (the window manager's close request), Esc and Enter leave it open.
    QTest::keyClick(busy, Qt::Key_F4, Qt::AltModifier);
    busy->windowHandle()->close();  // as the window manager asks
    QTest::keyClick(busy, Qt::Key_Escape);
    QTest::keyClick(busy, Qt::Key_Return);
    busy->close();
    EXPECT_TRUE(busy->isVisible());
    w.busyClose();
    EXPECT_FALSE(busy->isVisible());
    // Updating after FIM_RUN, or with no busy window at all, shows nothing and raises nothing.
    w.busyText("late");
    TestQtWindows fresh;
    fresh.busyText("never opened");
    EXPECT_EQ(fresh.busyWindow(), nullptr);
}

TEST_F(BusyWindowTest, EscTappedDuringAStepCountsAsPressedSinceTheLastCheck) {
    w.busyOpen("Aguarde Exportando Tabelas..");
    ui::BusyWindow* busy = w.busyWindow();
    ASSERT_NE(busy, nullptr);
    EXPECT_FALSE(w.stopRequested());
    // A quick tap: press and release both arrive before the step looks.
    QTest::keyClick(busy, Qt::Key_Escape);
    EXPECT_FALSE(w.inputGate().keyDown(Qt::Key_Escape));
    EXPECT_TRUE(w.stopRequested());
    EXPECT_FALSE(w.stopRequested());  // counted once
    // Held down: true for as long as it is down.
    QTest::keyPress(busy, Qt::Key_Escape);
    EXPECT_TRUE(w.stopRequested());
    EXPECT_TRUE(w.stopRequested());
    QTest::keyRelease(busy, Qt::Key_Escape);
    EXPECT_FALSE(w.stopRequested());
    w.busyClose();

    // An Esc from before the busy window opened does not stop the next step.
    QTest::keyClick(busy, Qt::Key_Escape);
    w.busyOpen("Aguarde Exportando Tabelas..");
    EXPECT_FALSE(w.stopRequested());
    w.busyClose();
}

TEST_F(BusyWindowTest, TheInputBlockDiscardsInputAndEndsWithTheAction) {
    MainWindowFlow flow(w);
    ASSERT_TRUE(flow.startUp());
    ui::MainWindow win(w, flow);
    win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    w.guarded([&] {
        TRAVATEC(w, true);
        QTest::mouseClick(win.oButton2, Qt::LeftButton);  // would ask the exit question
        QTest::keyClicks(win.oHOST, "typed");
    });
    EXPECT_TRUE(w.questions.empty());
    EXPECT_TRUE(win.oHOST->text().isEmpty());
    // The block did not outlive the action.
    EXPECT_FALSE(w.inputGate().blocked());
    QTest::mouseClick(win.oButton2, Qt::LeftButton);
    EXPECT_EQ(w.questions.size(), 1u);
}

TEST_F(BusyWindowTest, ErrorDialogShowsTheReportReadOnlyWithClose) {
    ui::ErrorDialog dialog(QString::fromUtf8("Error DBCMD/1011\nCalled from EXPORTA_SQL\n"));
    EXPECT_EQ(dialog.windowTitle(), "Error.log");
    EXPECT_TRUE(dialog.text()->isReadOnly());
    EXPECT_EQ(dialog.text()->toPlainText(), "Error DBCMD/1011\nCalled from EXPORTA_SQL\n");
    EXPECT_EQ(dialog.closeButton()->text(), "Close");
    EXPECT_FALSE(dialog.closeButton()->autoDefault());
}

// An error inside a window's action (here the export, whose settings table
// has gone away) is shown in the "Error.log" dialog, then the program ends.
TEST_F(BusyWindowTest, ErrorInsideAnExportShowsTheErrorLogDialogThenEnds) {
    const auto server = MysqlServer::get();
    if (!server) GTEST_SKIP() << "needs the MariaDB test server (scripts/with-servers.sh)";
    ::setenv("PELORIX_PASSWORD", "", 1);
    MainWindowFlow flow(w);
    ASSERT_TRUE(flow.startUp());
    ui::MainWindow win(w, flow);
    win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    win.oHOST->setFocus();  // leaving the kind list would reset the port
    flow.profile() = Profile{"MYSQL", server->host, server->port, server->database, server->user, server->password, ""};
    win.showProfile();
    w.answers = {true};
    QTest::mouseClick(win.oButton1, Qt::LeftButton);
    ASSERT_TRUE(win.oButton1_export->isEnabled()) << pelorix::testing::lines(w.messages);

    DBCLOSEALL();  // the export will not find its settings table
    QString shownTitle, shownText;
    bool readOnly = false;
    // Answers the dialog once it is up (the export processes events before).
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        ui::ErrorDialog* dialog = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<ui::ErrorDialog*>(top); d && d->isVisible()) dialog = d;
        if (dialog == nullptr) return;
        answer.stop();
        shownTitle = dialog->windowTitle();
        shownText = dialog->text()->toPlainText();
        readOnly = dialog->text()->isReadOnly();
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    });
    answer.start();
    QTest::mouseClick(win.oButton1_export, Qt::LeftButton);
    EXPECT_EQ(shownTitle, "Error.log");
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(shownText.contains("PELORIX")) << shownText.toStdString();
    EXPECT_TRUE(shownText.contains("EXPORTA_SQL")) << shownText.toStdString();
    ASSERT_EQ(w.endCodes.size(), 1u);
    EXPECT_EQ(w.endCodes[0], 1);
    // The same report is in Error.log.
    EXPECT_NE(readFile(dir_ / "Error.log").find("EXPORTA_SQL"), std::string::npos);
}
