/*
 * Drives a SelectionDialog through its own widgets: tests click buttons, send keys to the two
 * grids, then read back the chosen names, the messages passed to the callback and the finished
 * signal. Offered tables come in upper case and appear in the lower grid in lower case, in the
 * order they were added. The fixture builds and shows a new dialog for each test, and one test
 * calls SetUp again to get a new dialog for each way of ending. The last test goes through
 * runSelectionDialog instead, where a timer has to act while the modal call blocks.
 */
#include "ui/selection_dialog.h"
#include "ui/resources.h"

#include "grid_test_helpers.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pelorix::ui {
namespace {

using Names = std::vector<std::string>;

// Order and spelling both matter. Tests address the tables by position from 1, so {2, 4} means
// PEDIDOS and ITENS, and CLIENTES is a prefix of CLIENTES_OLD so that a duplicate check by prefix
// would show up.
const Names kOffered{"CLIENTES", "PEDIDOS", "CLIENTES_OLD", "ITENS"};

// Members are public because the lambdas in the Ending table reach them through a
// SelectionDialogTest reference, which protected access would not allow from the derived test
// class.
class SelectionDialogTest : public ::testing::Test {
public:
    // May run several times within one test: each call replaces the dialog and its spy, but
    // messages_ is not cleared and keeps collecting.
    void SetUp() override {
        dialog_ = std::make_unique<SelectionDialog>(kOffered, [this](const std::string& t) { messages_.push_back(t); });
        // Attached before the dialog is shown, so that no finished signal can be missed.
        finished_ = std::make_unique<QSignalSpy>(dialog_.get(), &QDialog::finished);
        dialog_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    }

    // Looks the child up by object name and gives null when there is none, so a renamed control
    // breaks the tests here.
    QTableView* grid(const char* name) const { return dialog_->findChild<QTableView*>(name); }
    // The numbers run against the layout: oBrowse2 is the upper grid with the offered tables,
    // oBrowse1 the lower one with the chosen tables.
    QTableView* offeredGrid() const { return grid("oBrowse2"); }
    QTableView* chosenGrid() const { return grid("oBrowse1"); }
    QPushButton* button(const char* name) const { return dialog_->findChild<QPushButton*>(name); }
    void click(const char* name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Reads the first column from the model and not from the screen, so rows scrolled out of sight
    // count too.
    static Names column(const QTableView* g) {
        Names out;
        for (int r = 0; r < g->model()->rowCount(); ++r)
            out.push_back(g->model()->index(r, 0).data().toString().toStdString());
        return out;
    }
    // Rows count from 1 here, model rows from 0: row 2 becomes index 1. This sets the current row
    // without moving the keyboard focus.
    void selectRow(QTableView* g, int row) const { g->setCurrentIndex(g->model()->index(row - 1, 0)); }
    // Adds by the button, one row at a time, which leaves the last row given as the current one in
    // the upper grid.
    void addRows(std::initializer_list<int> rows) {
        for (int r : rows) {
            selectRow(offeredGrid(), r);
            click("oButtonex3");
        }
    }
    // Asks for exactly one finished signal, so a dialog that ends twice fails as well as one that
    // stays open.
    bool ended() const { return finished_->count() == 1 && !dialog_->isVisible(); }

    // Declared before dialog_ and therefore destroyed after it, since the dialog's callback writes
    // here.
    Names messages_;
    std::unique_ptr<SelectionDialog> dialog_;
    std::unique_ptr<QSignalSpy> finished_;
};

TEST_F(SelectionDialogTest, LaysOutTheControlsAsTabled) {
    EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("Modulo de Seleção de Tabelas"));
    EXPECT_EQ(dialog_->size(), QSize(476, 507));
    EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize());  // not resizable
    EXPECT_TRUE(dialog_->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(dialog_->font().pixelSize(), 13);
    struct Expected {
        const char* name;
        QRect rect;
        const char* text;
        const char* tip;
        int bitmap;  // the resource drawn on the button; 0: none
    };
    const Expected buttons[] = {
        {"oButtonex3", {25, 173, 98, 32}, "&Adicionar", "Clique aqui para adicionar a Tabela para exportação", 0},
        {"oButtonex5", {135, 173, 114, 32}, "Adicionar Todos", "Clique aqui para adicionar Todas as Tabelas para Exportação", 0},
        {"oButtonex4", {25, 418, 98, 32}, "&Excluir", "Clique aqui para Excluir uma tabela", 0},
        {"oButtonex6", {131, 418, 98, 32}, "Excluir Todos", "Clique aqui para Excluir Todas as tabelas", 0},
        {"oButtonex2", {248, 465, 100, 38}, "&Ok", "Clique aqui para iniciar a Exportação das Tabelas selecionadas",
         kCheckMark},
        {"oButtonex1", {362, 465, 100, 38}, "&Fechar", "Clique aqui para Fechar", kExitDoor},
    };
    for (const Expected& e : buttons) {
        SCOPED_TRACE(e.name);
        QPushButton* b = button(e.name);
        // Stops the test on a missing button, as the lines below dereference it.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->geometry(), e.rect);
        EXPECT_EQ(b->text(), QString::fromUtf8(e.text));
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(e.tip));
        // No default buttons: Enter elsewhere must never click one.
        EXPECT_FALSE(b->autoDefault());
        EXPECT_FALSE(b->isDefault());
        // For example the right edge of oButtonex1 is 362 + 100 = 462, within 476, and its bottom
        // 465 + 38 = 503, within 507.
        EXPECT_TRUE(dialog_->rect().contains(b->geometry()));
        if (e.bitmap != 0) {
            // The bitmap itself, pixel for pixel, at the size it is drawn.
            ASSERT_FALSE(b->icon().isNull());
            EXPECT_EQ(b->iconSize(), QSize(32, 32));
            // Both images are brought to one format first, because QImage compares as unequal when
            // the formats differ, even with the same picture.
            const QImage shown = b->icon().pixmap(b->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(shown, resourceBitmap(e.bitmap).toImage().convertToFormat(QImage::Format_ARGB32));
        }
    }
    EXPECT_EQ(offeredGrid()->geometry(), QRect(15, 31, 440, 139));
    EXPECT_EQ(chosenGrid()->geometry(), QRect(18, 236, 438, 172));
    for (QTableView* g : {offeredGrid(), chosenGrid()}) {
        EXPECT_EQ(g->font().pixelSize(), 11);
        EXPECT_EQ(g->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nome da Tabela"));
        EXPECT_EQ(g->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
    EXPECT_EQ(chosenGrid()->columnWidth(0), 60 * QFontMetrics(chosenGrid()->font()).averageCharWidth());
    const auto* g1 = dialog_->findChild<QGroupBox*>("oGroup1");
    const auto* g2 = dialog_->findChild<QGroupBox*>("oGroup2");
    ASSERT_TRUE(g1 && g2);
    // The frame covers y 10 to 211, around the upper grid (31 to 170) and its buttons (173 to
    // 205). The second starts at 218, so the two do not overlap.
    EXPECT_EQ(g1->geometry(), QRect(9, 10, 453, 201));
    EXPECT_EQ(g2->geometry(), QRect(9, 218, 453, 243));
    EXPECT_EQ(g1->title(), QStringLiteral("Seleção de Tabelas a ser exportadas"));
    EXPECT_EQ(g2->title(), QStringLiteral("Tabelas que irão ser exportadas"));
    EXPECT_EQ(g1->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // The groups lie under the controls they frame: a click reaches the button.
    EXPECT_EQ(dialog_->childAt(button("oButtonex3")->geometry().center()), button("oButtonex3"));
    // Tab order is the creation order, the first grid holding the focus.
    EXPECT_EQ(QApplication::focusWidget(), offeredGrid());
    const char* order[] = {"oButtonex3", "oButtonex5", "oBrowse1", "oButtonex4", "oButtonex6", "oButtonex2",
                           "oButtonex1", "oBrowse2"};
    // Walks the focus chain from the upper grid. The chain also holds widgets that Tab would pass
    // over, so the inner loop skips those that take no focus, are hidden or have no name. The last
    // name expected is the starting grid, which proves that the ring closes.
    QWidget* w = offeredGrid();
    for (const char* name : order) {
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || !w->isVisible() || w->objectName().isEmpty()) w = w->nextInFocusChain();
        EXPECT_EQ(w->objectName().toStdString(), name);
    }
}

TEST_F(SelectionDialogTest, AddingShowsLowerCaseNamesAndRefusesDuplicates) {
    EXPECT_EQ(column(offeredGrid()), kOffered);
    EXPECT_TRUE(column(chosenGrid()).empty());  // no placeholder entry is ever seen
    // The second add of row 1 is the duplicate: it yields the message and leaves the list at one
    // entry.
    addRows({1, 1});
    EXPECT_EQ(column(chosenGrid()), (Names{"clientes"}));
    EXPECT_EQ(messages_, (Names{"Essa Tabela já foi adicionada"}));
    EXPECT_EQ(QApplication::focusWidget(), chosenGrid());
    // A name beginning with a chosen name is another table.
    addRows({3});
    EXPECT_EQ(column(chosenGrid()), (Names{"clientes", "clientes_old"}));
    EXPECT_EQ(messages_.size(), 1u);
    // Double-click on an offered row adds it too, and keeps the dialog open.
    const QTableView* g = offeredGrid();
    // Model rows count from 0, so index 3 is the fourth table, ITENS.
    testing::doubleClickCell(offeredGrid(), g->model()->index(3, 0));
    EXPECT_EQ(column(chosenGrid()), (Names{"clientes", "clientes_old", "itens"}));
    EXPECT_TRUE(dialog_->isVisible());
}

// ITENS and PEDIDOS are already there and keep their places; CLIENTES and CLIENTES_OLD follow in
// offered order. A second click changes nothing and, unlike a single duplicate add, gives no
// message.
TEST_F(SelectionDialogTest, AddAllAppendsOnlyTheMissingInOfferedOrder) {
    addRows({4, 2});
    click("oButtonex5");
    const Names all{"itens", "pedidos", "clientes", "clientes_old"};
    EXPECT_EQ(column(chosenGrid()), all);
    click("oButtonex5");
    EXPECT_EQ(column(chosenGrid()), all);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SelectionDialogTest, RemovingTakesTheCurrentRowOrEverything) {
    click("oButtonex4");  // nothing chosen: nothing happens
    EXPECT_TRUE(column(chosenGrid()).empty());
    click("oButtonex5");
    // The list is now clientes, pedidos, clientes_old, itens, so row 2 is pedidos.
    selectRow(chosenGrid(), 2);
    click("oButtonex4");
    EXPECT_EQ(column(chosenGrid()), (Names{"clientes", "clientes_old", "itens"}));
    const QTableView* g = chosenGrid();
    testing::doubleClickCell(chosenGrid(), g->model()->index(0, 0));
    EXPECT_EQ(column(chosenGrid()), (Names{"clientes_old", "itens"}));
    click("oButtonex6");
    EXPECT_TRUE(column(chosenGrid()).empty());
    // Emptying the list must not end the dialog.
    EXPECT_FALSE(ended());
    click("oButtonex2");  // Ok with nothing chosen returns the empty list
    EXPECT_TRUE(ended());
    EXPECT_TRUE(dialog_->chosen().empty());
}

// Every way of ending the dialog, with tables 2 and 4 chosen and the current
// rows on table 1 above and "itens" below.
struct Ending {
    // Shown by SCOPED_TRACE, so a failure tells which ending it belongs to.
    const char* how;
    std::function<void(SelectionDialogTest&)> act;
    Names returns;
};

TEST_F(SelectionDialogTest, EveryWayOfEndingReturnsWhatItShould) {
    // Only Fechar drops the choice. Enter first acts on the current row and then ends: above it
    // appends clientes, below it removes itens.
    const std::vector<Ending> endings = {
        {"Ok", [](SelectionDialogTest& t) { t.click("oButtonex2"); }, {"pedidos", "itens"}},
        {"Fechar", [](SelectionDialogTest& t) { t.click("oButtonex1"); }, {}},
        {"Esc in the upper grid", [](SelectionDialogTest& t) { QTest::keyClick(t.offeredGrid(), Qt::Key_Escape); },
         {"pedidos", "itens"}},
        {"Esc in the lower grid", [](SelectionDialogTest& t) { QTest::keyClick(t.chosenGrid(), Qt::Key_Escape); },
         {"pedidos", "itens"}},
        {"Esc on a button",
         [](SelectionDialogTest& t) {
             // Here Esc arrives at a button, so the result must not depend on a grid handling the
             // key.
             t.button("oButtonex1")->setFocus();
             QTest::keyClick(t.button("oButtonex1"), Qt::Key_Escape);
         },
         {"pedidos", "itens"}},
        {"close box", [](SelectionDialogTest& t) { t.dialog_->close(); }, {"pedidos", "itens"}},
        {"Ctrl+A in the upper grid",
         [](SelectionDialogTest& t) { QTest::keyClick(t.offeredGrid(), Qt::Key_A, Qt::ControlModifier); },
         {"pedidos", "itens"}},
        {"Enter in the upper grid adds its row",
         [](SelectionDialogTest& t) { QTest::keyClick(t.offeredGrid(), Qt::Key_Return); },
         {"pedidos", "itens", "clientes"}},
        {"keypad Enter in the lower grid removes its row",
         [](SelectionDialogTest& t) { QTest::keyClick(t.chosenGrid(), Qt::Key_Enter, Qt::KeypadModifier); },
         {"pedidos"}},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.how);
        // Each ending needs a dialog that is still open, as the one before it has been closed.
        SetUp();
        addRows({2, 4});
        // Adding left row 4 current above. Without this step Enter would meet a table already
        // chosen and give a message.
        selectRow(offeredGrid(), 1);
        selectRow(chosenGrid(), 2);
        e.act(*this);
        EXPECT_TRUE(ended());
        EXPECT_EQ(dialog_->chosen(), e.returns);
        EXPECT_TRUE(messages_.empty());
    }
}

// A refused add still ends the dialog when it comes from Enter, with the list unchanged.
TEST_F(SelectionDialogTest, EnterOnAnOfferedTableAlreadyChosenShowsTheMessageAndEnds) {
    addRows({1});
    selectRow(offeredGrid(), 1);
    // The add moved the focus to the lower grid.
    offeredGrid()->setFocus();
    QTest::keyClick(offeredGrid(), Qt::Key_Return);
    EXPECT_EQ(messages_, (Names{"Essa Tabela já foi adicionada"}));
    EXPECT_TRUE(ended());
    EXPECT_EQ(dialog_->chosen(), (Names{"clientes"}));
}

TEST_F(SelectionDialogTest, EnterOnAFocusedButtonClicksOnlyThatButton) {
    addRows({1, 2});
    button("oButtonex6")->setFocus();
    QTest::keyClick(button("oButtonex6"), Qt::Key_Return);
    EXPECT_TRUE(column(chosenGrid()).empty());
    EXPECT_FALSE(ended());
}

TEST_F(SelectionDialogTest, F9AndLowerCaseXStartTheCalculatorAndKeepTheDialogOpen) {
    testing::FakeCalculator calc;
    addRows({1});
    QTest::keyClick(offeredGrid(), Qt::Key_F9);
    QTest::keyClick(chosenGrid(), 'x');
    EXPECT_EQ(calc.starts(2), "xcalc\nxcalc\n");
    EXPECT_FALSE(ended());
    EXPECT_EQ(column(chosenGrid()), (Names{"clientes"}));
    // A capital X or another letter is just typing: nothing starts, nothing changes.
    QTest::keyClick(offeredGrid(), 'X', Qt::ShiftModifier);
    QTest::keyClick(offeredGrid(), 'p');
    // A third start after the two letters acts as a marker: had either letter started something,
    // the log would hold more than three lines.
    QTest::keyClick(offeredGrid(), Qt::Key_F9);
    EXPECT_EQ(calc.starts(3), "xcalc\nxcalc\nxcalc\n");
    // Leaves time for a late extra start to reach the log before it is read again.
    QTest::qWait(200);
    EXPECT_EQ(calc.starts(), "xcalc\nxcalc\nxcalc\n");
    // A grid's usual search by typing would have moved from CLIENTES to PEDIDOS on the letter p.
    EXPECT_EQ(offeredGrid()->currentIndex().row(), 0);
    EXPECT_FALSE(ended());
}

TEST(SelectionDialogRun, TheCloseBoxReturnsTheChosenTablesFromTheModalRun) {
    Names messages;
    // Queued before the blocking call below and run by its event loop, once the dialog is up.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<SelectionDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        // Positions count from 1, and adding 2 before 1 shows that the result keeps the order of
        // adding.
        d->addTable(2);
        d->addTable(1);
        d->close();
    });
    const Names chosen = runSelectionDialog(nullptr, kOffered, [&](const std::string& t) { messages.push_back(t); });
    EXPECT_EQ(chosen, (Names{"pedidos", "clientes"}));
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace pelorix::ui
