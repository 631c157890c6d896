/*
 * Checks the TableChooser window at three levels: the measures computed from entries, font and
 * screen, the window built from them, and the modal run that returns a choice. A choice is the
 * position of the entry counted from 1, with 0 when nothing was chosen. Expected sizes are worked
 * out from the metrics of the same font the chooser gets, so they hold whatever font is installed.
 * The modal tests set a timer before the blocking call, because only its event loop can then act
 * on the window.
 */
#include "ui/table_chooser.h"

#include "grid_test_helpers.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QTimer>

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pelorix::ui {
namespace {

using Names = std::vector<std::string>;

// The size is set in pixels, so the metrics do not follow the screen's resolution. Tests call this
// again for their own QFontMetrics and get the same figures as the chooser.
QFont twelvePixels() {
    QFont f = QApplication::font();
    f.setPixelSize(12);
    f.setWeight(QFont::Normal);
    return f;
}

class TableChooserTest : public ::testing::Test {
public:
    // Can be called repeatedly in one test. Each call destroys the previous chooser and its grid,
    // so grid_ has to be looked up again.
    void open(const Names& items, int top = 200) {
        chooser_ = std::make_unique<TableChooser>(items, "Seleciona uma Tabela", top, twelvePixels());
        chooser_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser_.get()));
        grid_ = chooser_->findChild<QTableView*>("oBrw");
        ASSERT_NE(grid_, nullptr);
    }
    std::unique_ptr<TableChooser> chooser_;
    QTableView* grid_ = nullptr;
};

TEST_F(TableChooserTest, ThreeShortEntriesMeasure240ByTheirRows) {
    open({"a.dbf", "bb.dbf", "ccc.dbf"});
    const int h = QFontMetrics(twelvePixels()).height();
    // Each row takes the font height plus 1. The grid adds 12 and the window 10 above and below,
    // hence 32: with a height of 15, three rows give 48, the grid 60 and the window 80.
    EXPECT_EQ(chooser_->size(), QSize(240, (h + 1) * 3 + 32));
    EXPECT_EQ(chooser_->windowTitle(), QStringLiteral("Seleciona uma Tabela"));
    EXPECT_EQ(grid_->geometry(), QRect(10, 10, 220, (h + 1) * 3 + 12));
    EXPECT_FALSE(grid_->horizontalHeader()->isVisible());
    EXPECT_EQ(grid_->font().pixelSize(), 12);
    EXPECT_EQ(QApplication::focusWidget(), grid_);
    // Centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // One pixel of tolerance, since halving a width or a screen size can round either way.
    EXPECT_LE(std::abs(chooser_->geometry().center().x() - screen.center().x()), 1);
}

TEST_F(TableChooserTest, HasASizingBorderAndKeepsTheGridInsideTheMargins) {
    open({"a.dbf"});
    EXPECT_LT(chooser_->minimumSize().width(), chooser_->maximumSize().width());
    chooser_->resize(400, 300);
    QCoreApplication::processEvents();
    // The margin of 10 on each side stays: 400 - 20 = 380 and 300 - 20 = 280.
    EXPECT_EQ(grid_->geometry(), QRect(10, 10, 380, 280));
}

TEST_F(TableChooserTest, LongEntriesWidenItAndManyEntriesStopAtTheScreenLimit) {
    const QFontMetrics fm(twelvePixels());
    const std::string longName(50, 'x');
    Names many(500, "t.dbf");
    // The long name stands among short ones, so the width must come from the longest entry and not
    // from the first.
    many[7] = longName;
    open(many, 200);
    const int screen = QGuiApplication::primaryScreen()->geometry().height();
    // Twice the average character width for each of 50 characters, plus the two margins: an
    // average of 6 gives 620.
    EXPECT_EQ(chooser_->width(), fm.averageCharWidth() * 2 * 50 + 20);
    // 500 rows would be taller than this, so the limit decides. A screen 800 high leaves 800 - 0 -
    // 200 - 60 = 540.
    EXPECT_EQ(chooser_->height(), screen - 0 - 200 - 60);  // no active window: its top counts 0
}

TEST_F(TableChooserTest, EnterAndDoubleClickChooseEscAndTheCloseBoxDoNot) {
    struct Case {
        const char* how;
        std::function<void(TableChooserTest&)> act;
        int choice;
    };
    const std::vector<Case> cases = {
        {"Enter on the second row",
         [](TableChooserTest& t) {
             // One step down reaches the second entry, so this also relies on the first being
             // current when the chooser opens.
             QTest::keyClick(t.grid_, Qt::Key_Down);
             QTest::keyClick(t.grid_, Qt::Key_Return);
         },
         2},
        {"double click on the third row",
         [](TableChooserTest& t) {
             // Model row 2 is the third entry, hence choice 3.
             testing::doubleClickCell(t.grid_, t.grid_->model()->index(2, 0));
         },
         3},
        {"Esc", [](TableChooserTest& t) { QTest::keyClick(t.grid_, Qt::Key_Escape); }, 0},
        {"close box", [](TableChooserTest& t) { t.chooser_->close(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        open({"a.dbf", "b.dbf", "c.dbf"});
        c.act(*this);
        EXPECT_FALSE(chooser_->isVisible());
        EXPECT_EQ(chooser_->choice(), c.choice);
    }
}

TEST(TableChooserMeasures, TheActiveWindowsTopEntersTheLimit) {
    const QFont font = twelvePixels();
    // Measured before the window below exists, so that no active window can add its top.
    EXPECT_EQ(chooserMeasures({"a"}, font, 200).activeTop, 0);
    QWidget main;
    main.setGeometry(100, 120, 300, 200);
    main.show();
    main.activateWindow();
    // Activation comes from the window system with a delay; measuring earlier could still find no
    // active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    const ChooserMeasures m = chooserMeasures({"a", "bbbb"}, font, 200);
    // The top of the frame counts, title bar included, and not the top of the client area.
    EXPECT_EQ(m.activeTop, main.frameGeometry().top());
    EXPECT_EQ(m.entries, 2);
    EXPECT_EQ(m.longest, 4);
    EXPECT_EQ(m.top, 200);
    EXPECT_EQ(m.charHeight, QFontMetrics(font).height());
    EXPECT_EQ(m.screenHeight, QGuiApplication::primaryScreen()->geometry().height());
}

TEST(TableChooserRun, AnEmptyListShowsNoChooserAndReturnsZero) {
    bool shown = false;
    QTimer probe;
    // If a chooser does appear, the probe notes it and closes it, so the test fails instead of
    // hanging in the modal loop.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != nullptr) {
            shown = true;
            QApplication::activeModalWidget()->close();
        }
    });
    probe.start(0);
    EXPECT_EQ(runTableChooser(nullptr, {}, "Seleciona uma Tabela"), 0);
    // An immediate return runs no event loop, so this gives the probe its chance to fire.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
}

TEST(TableChooserRun, ReturnsThePositionChosenInTheModalRun) {
    QTimer::singleShot(0, [] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        auto* grid = w->findChild<QTableView*>("oBrw");
        // Ctrl+End goes to the last of the four entries, and the keypad's Enter must choose it
        // just as Return does.
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(grid, Qt::Key_Enter, Qt::KeypadModifier);
    });
    EXPECT_EQ(runTableChooser(nullptr, {"a.dbf", "b.dbf", "c.dbf", "d.dbf"}, "Seleciona uma Tabela"), 4);
}

}  // namespace
}  // namespace pelorix::ui
