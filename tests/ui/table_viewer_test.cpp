/*
 * Drives the table viewer over real DBF files that the tests build, patch at byte level and reopen
 * under the alias TEMP. Data goes from the file through the work area into WorkAreaModel, which
 * holds a window of records, and from there into the grid; the tests send keys, wheel and scroll
 * bar events and compare cells, positions and read counts. Most tests go through openViewer, while
 * the code page tests use openDeclared and two others call openSample and build the model or run
 * the viewer themselves. Work areas are shared global state, so a table must be open before a
 * viewer or model is made on it and is closed after that viewer is done.
 */
#include "ui/table_viewer.h"

#include "app/app_test_support.h"
#include "base/day_number.h"
#include "table/table_ops.h"
#include "ui/record_grid.h"
#include "ui/work_area_model.h"
#include "grid_test_helpers.h"
#include "ui_test_support.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelorix::ui {
namespace {

// With the five named fields this gives 30 columns, numbered 0 to 29. Tests name column 29 and the
// heading EXTRA25 directly, so they have to change along with this value.
constexpr int kExtraFields = 25;

// Holds one sample table, one viewer on it and a copy of the file's bytes. openSample alone serves
// tests that build their own model or run the viewer modally; openViewer adds a shown window and
// fills the pointers the key and cell tests use.
class TableViewerTest : public testing::AppDirTest {
protected:
    // "viewed.dbf": NOME C12, VALOR N8.2, DIA D, ATIVO L, OBS M and 25 more
    // text fields, so that the grid scrolls sideways. Record 1 holds the
    // digits " 0012.50" and record 3 asterisks as stored in VALOR; further
    // records up to `records` repeat record 2.
    int openSample(int records = 3) {
        List structure{Value(List{"NOME", "C", 12, 0}), Value(List{"VALOR", "N", 8, 2}),
                       Value(List{"DIA", "D", 8, 0}), Value(List{"ATIVO", "L", 1, 0}),
                       Value(List{"OBS", "M", 10, 0})};
        // The two-digit numbers keep the names at seven characters, EXTRA01 to EXTRA25, within the
        // ten that a DBF field name can have.
        for (int k = 1; k <= kExtraFields; ++k)
            structure.push_back(Value(List{Value(fmt::format("EXTRA{:02}", k)), "C", 20, 0}));
        EXPECT_TRUE(DBCREATE(Value("viewed"), Value(structure), "DBFCDX", true, "MAKE"));
        for (int r = 1; r <= records; ++r) {
            EXPECT_TRUE(DBAPPEND());
            const bool first = r == 1;
            FIELDPUT(1, Value(first ? "Ana" : "Bruno"));
            FIELDPUT(2, Value(first ? 12.5 : -3.25));
            // DIA stays blank in the other records, which gives the tests an empty date to show.
            if (first) FIELDPUT(3, Value(Date{dayFromCalendar(2024, 3, 5)}));
            FIELDPUT(4, Value(first));
            // An empty and a filled memo are both needed: the grid shows the first as <texto> and
            // the second as <TEXTO>.
            FIELDPUT(5, Value(first ? "" : "texto longo"));
            // Field numbers count from 1 here, so 6 + 25 - 1 = 30 is the last field, which the
            // model shows as column 29. Its text carries the record number, so a test can tell
            // which record a row really shows.
            FIELDPUT(6 + kExtraFields - 1, Value(fmt::format("last {}", r)));
        }
        // Written as raw bytes because a number put through FIELDPUT would not keep these leading
        // zeros. A viewer that parsed and reformatted the value would show something else and fail
        // the cell test.
        storeValor(1, " 0012.50");
        if (records >= 3) storeValor(3, "********");
        DBCLOSEAREA();
        // Closed and opened again so that the viewer works on the table as it lies on disk, under
        // the alias by which the model test finds it.
        EXPECT_TRUE(DBUSEAREA(true, "DBFCDX", Value("viewed"), "TEMP", false, true));
        // Taken after the last write and before a viewer exists, so a later difference can only
        // come from what happened after this point.
        file_ = readFile(dir_ / "viewed.dbf");
        return SELECT();
    }
    // Overwrites VALOR in record `rec` and leaves the other fields alone. `bytes` must be exactly
    // as long as the field, 8 characters, or the record would change length and the fields after
    // it would shift. The record pointer stays on `rec`.
    static void storeValor(int64_t rec, const std::string& bytes) {
        DBGOTO(rec);
        std::string record(dbRecordBytes());
        // This list counts from 0, unlike FIELDPUT, so index 1 is the second field, VALOR.
        const FieldDesc& valor = dbFields()[1];
        record.replace(valor.offset, valor.len, bytes);
        EXPECT_TRUE(dbPutRecordBytes(record));
        DBCOMMIT();
    }
    void openViewer(int records = 3) {
        viewer_ = std::make_unique<TableViewer>(openSample(records));
        // Attached before the window is shown, so that an early end is counted too.
        finished_ = std::make_unique<QSignalSpy>(viewer_.get(), &QDialog::finished);
        viewer_->show();
        // Sizes, focus and visible rows are settled only once the window is really on the screen,
        // so the tests wait for that before they look.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer_.get()));
        grid_ = viewer_->grid();
        model_ = viewer_->model();
    }
    QString cell(int row, int col) const { return model_->index(row, col).data().toString(); }
    // Both conditions count: a window merely hidden has not sent finished, and a dialog that sent
    // it but still shows has not gone.
    bool ended() const { return finished_->count() > 0 && !viewer_->isVisible(); }
    bool fileUnchanged() const { return readFile(dir_ / "viewed.dbf") == file_; }

    std::unique_ptr<TableViewer> viewer_;
    std::unique_ptr<QSignalSpy> finished_;
    // Borrowed from viewer_ and valid only while it lives. They stay null in tests that never call
    // openViewer.
    RecordView* grid_ = nullptr;
    WorkAreaModel* model_ = nullptr;
    std::string file_;
};

TEST_F(TableViewerTest, FillsTheScreenWithTheGridAndTheKeyLine) {
    openViewer();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(viewer_->windowTitle(), QStringLiteral("Pesquisa em Tela"));
    // On a screen of 800 by 600 the window is 800 by 572, the grid below is 770 by 350 at (10,
    // 40), and the key line is 780 wide.
    EXPECT_EQ(viewer_->size(), QSize(screen.width(), screen.height() - 28));
    const auto* records = viewer_->findChild<RecordGrid*>("oBrw");
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->geometry(), QRect(10, 40, screen.width() - 30, screen.height() - 250));
    EXPECT_TRUE(records->scrollBar()->isVisible());
    EXPECT_EQ(grid_->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(grid_->font().pixelSize(), 12);
    const auto* keys = viewer_->findChild<QLabel*>("keyLine");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->text(), QStringLiteral(
                                "F1 - Sobre  / F2 - Busca  / F4 - Muda Ordem  / F5 - Gera Excel  / F9 - Calculadora"));
    EXPECT_EQ(keys->geometry(), QRect(5, 10, screen.width() - 20, 20));
    EXPECT_EQ(keys->alignment(), Qt::AlignCenter);
    EXPECT_EQ(QApplication::focusWidget(), grid_);
}

TEST_F(TableViewerTest, ShowsOneColumnPerFieldWithTheCellsAsStored) {
    openViewer();
    ASSERT_EQ(model_->columnCount(), 5 + kExtraFields);
    ASSERT_EQ(model_->rowCount(), 3);
    EXPECT_EQ(model_->headerData(0, Qt::Horizontal).toString(), QStringLiteral("NOME"));
    EXPECT_EQ(model_->headerData(4, Qt::Horizontal).toString(), QStringLiteral("OBS"));
    EXPECT_EQ(model_->headerData(29, Qt::Horizontal).toString(), QStringLiteral("EXTRA25"));
    // Text keeps its padding to the field length, so Ana is followed by nine blanks to make 12.
    // The date 5 March 2024 comes out month first, and a blank date keeps its slashes.
    const QStringList first{"Ana         ", " 0012.50", "03/05/24", "T", "<texto>"};
    const QStringList second{"Bruno       ", "   -3.25", "  /  /  ", "F", "<TEXTO>"};
    for (int col = 0; col < 5; ++col) {
        EXPECT_EQ(cell(0, col), first[col]);
        EXPECT_EQ(cell(1, col), second[col]);
    }
    EXPECT_EQ(cell(2, 1), QStringLiteral("********"));
    EXPECT_EQ(cell(2, 29), QStringLiteral("last 3              "));
    const auto left = Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(model_->index(1, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>(), left);
    EXPECT_EQ(model_->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(), left);
    // Every column holds its heading and its widest cell, with a margin of
    // two characters: no date, number or heading is cut.
    const QFontMetrics fm(grid_->font()), heading(grid_->horizontalHeader()->font());
    const int margin = 2 * fm.averageCharWidth();
    // A text column is sized from the declared length, not from the cells: 12 characters plus the
    // margin of 2 make 14 average widths. The other columns are checked for a least width only.
    EXPECT_EQ(grid_->columnWidth(0), 12 * fm.averageCharWidth() + margin);  // C 12
    for (int col = 1; col < 5; ++col) {
        // The comparison counts as 1 or 0, so the memo marker weighs in for column 4 and adds
        // nothing to the others.
        const int widest = std::max({fm.horizontalAdvance(cell(0, col)), fm.horizontalAdvance(cell(1, col)),
                                     fm.horizontalAdvance(QStringLiteral("<TEXTO>")) * (col == 4),
                                     heading.horizontalAdvance(model_->headerData(col, Qt::Horizontal).toString())});
        EXPECT_GE(grid_->columnWidth(col), widest + margin) << "column " << col;
    }
    // The column must fit a full date even when the dates on the screen are narrower in a
    // proportional font.
    EXPECT_GE(grid_->columnWidth(2), fm.horizontalAdvance(QStringLiteral("12/31/99")) + margin);
}

// A one-field table "paged.dbf" whose field TXT holds `bytes`, with byte 29
// set to `mark` and, unless `cpg` is nullopt, a ".cpg" holding it.
int openDeclared(const std::filesystem::path& dir, const std::string& bytes, unsigned char mark,
                 const std::optional<std::string>& cpg) {
    EXPECT_TRUE(DBCREATE(Value("paged"), Value(List{Value(List{"TXT", "C", 20, 0})}), "DBFCDX", true, "MAKE"));
    EXPECT_TRUE(DBAPPEND());
    std::string record(dbRecordBytes());
    // Replaces as many bytes as it puts in, so the record keeps its length and the rest of TXT
    // stays blank. `bytes` may hold at most the 20 characters of the field.
    record.replace(dbFields()[0].offset, bytes.size(), bytes);
    EXPECT_TRUE(dbPutRecordBytes(record));
    DBCLOSEAREA();
    {
        // The table is closed by now, so nothing held by the work area can overwrite the patch.
        // Opening for both reading and writing keeps the existing content; output alone would
        // empty the file.
        std::fstream f(dir / "paged.dbf", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(29);
        f.put(static_cast<char>(mark));
    }
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the table is opened and its declaration read. Without a value an older .cpg is left in
    // place, and the caller has to remove it.
    if (cpg) std::ofstream(dir / "paged.cpg", std::ios::binary) << *cpg;
    EXPECT_TRUE(DBUSEAREA(true, "DBFCDX", Value("paged"), "TEMP", true, true));
    return SELECT();
}

TEST_F(TableViewerTest, TextIsReadInThePageTheTableDeclares) {
    const std::string cyrillic = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in 1251
    struct Case {
        const char* what;
        std::string bytes;
        unsigned char mark;
        std::optional<std::string> cpg;
        int page;  // the page read in; 0: none declared
        const char* shown;
        const char* notice;  // the start of the notice; "" for none
    };
    // The same letter has different codes in different pages, so a wrong page shows up in the
    // text: ç is 0x87 in 850 and 0xE7 in 1252. With nothing declared, bytes C3 A7 are taken as the
    // UTF-8 form of ç, while a lone E7 is read as 1252.
    const Case cases[] = {
        {"850 by its mark", "A\x87\xC6o S\xC6o Paulo \xA4", 0x02, std::nullopt, 850, "Ação São Paulo ñ", ""},
        {"1251 by its .cpg", cyrillic, 0, "1251", 1251, "Привет", ""},
        {"1251 by mark and .cpg", cyrillic, 0xC9, "1251\r\n", 1251, "Привет", ""},
        {"a mark contradicting the .cpg wins", cyrillic, 0xC9, "850", 1251, "Привет",
         "a marca do cabeçalho (0xC9) diz página de código 1251, o arquivo .cpg diz 850; vale a marca"},
        {"nothing declared: 1252", "A\xE7\xE3o", 0, std::nullopt, 0, "Ação", ""},
        {"nothing declared: UTF-8 stays", "A\xC3\xA7\xC3\xA3o", 0, std::nullopt, 0, "Ação", ""},
        {"a .cpg naming nothing: 1252", "A\xE7\xE3o", 0, "lixo", 0, "Ação",
         "o arquivo .cpg não nomeia uma página de código conhecida; ignorado; lido como 1252"},
        {"a .cpg of a thousand bytes: 1252", "A\xE7\xE3o", 0, std::string(1000, '1'), 0, "Ação",
         "o arquivo .cpg é grande demais"},
        {"an unknown mark: 1252", "A\xE7\xE3o", 0xEE, std::nullopt, 0, "Ação",
         "a marca de página de código 0xEE do cabeçalho não é conhecida; lido como 1252"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one file name. Without this, a case with no .cpg would inherit the one
        // before it, such as the 850 left by the contradiction case.
        std::filesystem::remove(dir_ / "paged.cpg");
        const int area = openDeclared(dir_, c.bytes, c.mark, c.cpg);
        {
            TableViewer viewer(area);
            WorkAreaModel* model = viewer.model();
            // The model reports a page only when a declaration was accepted. Text read as 1252 for
            // want of one still gives a null page.
            EXPECT_EQ(model->codePage(), c.page != 0 ? codePageByNumber(c.page) : nullptr);
            viewer.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
            EXPECT_EQ(model->index(0, 0).data().toString().trimmed(), QString::fromUtf8(c.shown));
            // Finding the text at position 0 means the notice starts with it. An empty expectation
            // matches every notice, so the next check is the one that proves there is none.
            EXPECT_EQ(model->codePageNotice().rfind(c.notice, 0), 0u) << model->codePageNotice();
            EXPECT_EQ(model->codePageNotice().empty(), *c.notice == '\0') << model->codePageNotice();
        }
        DBCLOSEAREA();
    }
}

// The desktop's way to the viewer says first why a declaration was not taken.
TEST_F(TableViewerTest, TheWindowsSayWhichDeclarationWasSetAsideBeforeTheViewerOpens) {
    testing::TestQtWindows windows;
    // To be called before viewTable, which does not return while the modal viewer is open. The
    // timer then fires inside the viewer's own event loop and closes it.
    auto closeViewer = [] {
        // The message is recorded by the test's windows; the viewer is the modal window to end.
        QTimer::singleShot(50, [] {
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
        });
    };
    int area = openDeclared(dir_, "\xCF\xF0", 0xC9, "850");
    closeViewer();
    windows.viewTable(area);
    ASSERT_EQ(windows.messages.size(), 1u);
    EXPECT_EQ(windows.messages[0], "Tabela paged.dbf: a marca do cabeçalho (0xC9) diz página de código 1251, "
                                   "o arquivo .cpg diz 850; vale a marca");
    DBCLOSEAREA();

    // A declaration taken as it stands: nothing to say.
    area = openDeclared(dir_, "\xCF\xF0", 0xC9, "1251");
    closeViewer();
    windows.viewTable(area);
    // The list keeps the message of the first call, so a count still at 1 means the second call
    // added nothing.
    EXPECT_EQ(windows.messages.size(), 1u);
    DBCLOSEAREA();
}

TEST_F(TableViewerTest, ModelKeepsTheItemModelRules) {
    openSample(50);
    WorkAreaModel model(SELECT("TEMP"));
    std::vector<std::string> complaints;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture the local
    // vector and reaches it through this static. The handler must be put back before the vector
    // goes out of scope.
    static std::vector<std::string>* sink = nullptr;
    sink = &complaints;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        sink->push_back(m.toStdString());
    });
    {
        // In this mode the tester reports a broken model rule as a Qt warning, which the handler
        // above collects. It follows the model's signals, so each setWindow below is checked for
        // proper row insertions, removals and resets.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        EXPECT_EQ(model.rowCount(), 0);  // no window yet
        model.setWindow(0, 10);
        EXPECT_EQ(model.rowCount(), 10);
        // Row 0 is now record 6, one of the repeats of record 2.
        model.setWindow(5, 10);
        EXPECT_EQ(model.index(0, 0).data().toString().trimmed(), QStringLiteral("Bruno"));
        model.setWindow(45, 20);  // clamped to the table: records 31 to 50
        EXPECT_EQ(model.first(), 30);
        EXPECT_EQ(model.rowCount(), 20);
        model.setWindow(0, 3);
        EXPECT_EQ(model.index(0, 0).data().toString().trimmed(), QStringLiteral("Ana"));
        model.setWindow(0, 80);  // more rows than records
        EXPECT_EQ(model.rowCount(), 50);
        EXPECT_EQ(model.recordCount(), 50);
    }
    qInstallMessageHandler(previous);
    // The message part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(complaints.empty()) << complaints.front();
}

TEST_F(TableViewerTest, NothingEditsACell) {
    openViewer();
    const QModelIndex i = model_->index(0, 0);
    EXPECT_FALSE(model_->flags(i) & Qt::ItemIsEditable);
    EXPECT_FALSE(model_->setData(i, QStringLiteral("Zé")));
    grid_->setCurrentIndex(i);
    // Typing, F2 and a double click are the usual ways to open an editor in a Qt item view, so
    // each is tried on a cell.
    QTest::keyClicks(grid_, "Zeca");
    QTest::keyClick(grid_, Qt::Key_F2);
    QTest::keyClick(grid_, Qt::Key_Delete);
    testing::doubleClickCell(grid_, model_->index(1, 2));
    EXPECT_TRUE(grid_->findChildren<QLineEdit*>().isEmpty());  // no editor was opened
    EXPECT_FALSE(grid_->isPersistentEditorOpen(model_->index(1, 2)));
    EXPECT_FALSE(ended());  // a double click does nothing
    EXPECT_EQ(cell(0, 0), QStringLiteral("Ana         "));
    viewer_->close();
    // Closing the areas first brings anything still pending to disk, so the comparison would see
    // it.
    DBCLOSEALL();
    EXPECT_TRUE(fileUnchanged());
}

TEST_F(TableViewerTest, TheFirstColumnStaysInViewWhenTheGridScrollsSideways) {
    openViewer(200);
    QTableView* frozen = grid_->frozenView();
    ASSERT_NE(frozen, nullptr);
    EXPECT_EQ(frozen->model(), grid_->model());
    // A shared selection model keeps one current cell for both views, so moving in one moves the
    // other.
    EXPECT_EQ(frozen->selectionModel(), grid_->selectionModel());
    EXPECT_FALSE(frozen->isColumnHidden(0));
    for (int col = 1; col < model_->columnCount(); ++col) EXPECT_TRUE(frozen->isColumnHidden(col)) << col;
    EXPECT_EQ(frozen->columnWidth(0), grid_->columnWidth(0));

    // To the last field: the grid scrolls sideways, the frozen column stays.
    grid_->setCurrentIndex(model_->index(0, 0));
    QTest::keyClick(grid_, Qt::Key_End);
    EXPECT_EQ(grid_->currentIndex().column(), model_->columnCount() - 1);
    EXPECT_GT(grid_->horizontalScrollBar()->value(), 0);
    // A negative position means the grid's own first column has scrolled out on the left; what the
    // user still sees there is the frozen view laid over it.
    EXPECT_LT(grid_->columnViewportPosition(0), 0);
    EXPECT_TRUE(frozen->isVisible());
    EXPECT_EQ(frozen->geometry().left(), grid_->viewport()->geometry().left());
    EXPECT_EQ(frozen->geometry().width(), grid_->columnWidth(0));

    // Down the table: the frozen column shows the same records as the grid.
    QTest::keyClick(grid_, Qt::Key_PageDown);
    QTest::keyClick(grid_, Qt::Key_PageDown);
    EXPECT_GT(model_->first(), 0);
    EXPECT_EQ(frozen->verticalScrollBar()->value(), grid_->verticalScrollBar()->value());
    EXPECT_EQ(frozen->rowViewportPosition(3), grid_->rowViewportPosition(3));
    // Back to the first column: no sideways jump, the frozen column shows it.
    const int sideways = grid_->horizontalScrollBar()->value();
    // A plain table view would scroll back to show column 0. Here it is already in view in the
    // frozen column, so the sideways position must not change.
    QTest::keyClick(grid_, Qt::Key_Home);
    EXPECT_EQ(grid_->currentIndex().column(), 0);
    EXPECT_EQ(grid_->horizontalScrollBar()->value(), sideways);
}

TEST_F(TableViewerTest, EscEnterAndCtrlAEndItOtherFunctionKeysDoNothing) {
    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool ends;
    };
    const Key keys[] = {
        {"F1", Qt::Key_F1, {}, false},          {"F2", Qt::Key_F2, {}, false},
        {"F4", Qt::Key_F4, {}, false},          {"F5", Qt::Key_F5, {}, false},
        {"Esc", Qt::Key_Escape, {}, true},      {"Enter", Qt::Key_Return, {}, true},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, true},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.name);
        // Each key gets a new table and viewer, as some keys end the viewer. The areas of the
        // round before are closed first so that the file can be created again.
        DBCLOSEALL();
        openViewer();
        QTest::keyClick(grid_, k.key, k.mods);
        EXPECT_EQ(ended(), k.ends);
    }
    viewer_.reset();
    DBCLOSEALL();
    EXPECT_TRUE(fileUnchanged());
}

TEST_F(TableViewerTest, F9AndLowerCaseXStartTheCalculatorAndKeepItOpen) {
    testing::FakeCalculator calc;
    openViewer();
    QTest::keyClick(grid_, Qt::Key_F9);
    QTest::keyClick(grid_, 'x');
    // One line for each start, so the two lines show that both keys worked and neither started it
    // twice.
    EXPECT_EQ(calc.starts(2), "xcalc\nxcalc\n");
    EXPECT_FALSE(ended());
}

TEST_F(TableViewerTest, ReadsOnlyTheRecordsItShows) {
    constexpr int kRecords = 20000;
    openViewer(kRecords);
    EXPECT_EQ(model_->recordCount(), kRecords);
    EXPECT_LT(model_->rowCount(), 200);  // one screen of rows, not one row per record
    const long long firstScreen = model_->recordsRead();
    EXPECT_GT(firstScreen, 0);
    EXPECT_LT(firstScreen, 200);
    QTest::keyClick(grid_, Qt::Key_End, Qt::ControlModifier);
    // Lets the pending repaint run, so that the records it reads are in the count checked below.
    QCoreApplication::processEvents();
    EXPECT_EQ(grid_->currentRecord(), kRecords);
    EXPECT_TRUE(grid_->viewport()->rect().contains(grid_->visualRect(grid_->currentIndex())));
    EXPECT_EQ(cell(grid_->currentIndex().row(), 29).trimmed(), QStringLiteral("last %1").arg(kRecords));
    // The jump over nearly 20000 records may cost about one more screen of reads, which shows that
    // those in between were skipped.
    EXPECT_LT(model_->recordsRead(), firstScreen + 200);
}

TEST_F(TableViewerTest, AnErrorWhileReadingEndsTheViewerAndIsThrownOn) {
    const int area = openSample();
    // The table is already open and was opened with three records, so the viewer still expects
    // them and its first read fails.
    std::filesystem::resize_file(dir_ / "viewed.dbf", dbHeaderLength());  // the records are gone
    std::vector<ErrorRecord> raised;
    ScopedErrorHandler breakAll([&](const ErrorRecord& r) {
        raised.push_back(r);
        return ErrorAnswer::Break;
    });
    // Should the viewer stay open, this ends it (and the test fails below).
    QTimer::singleShot(5000, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    // The error arises while the viewer's event loop is running, yet it has to reach the caller as
    // an exception once the viewer has ended.
    EXPECT_THROW(runTableViewer(nullptr, area), ErrorBreak);
    EXPECT_EQ(raised.size(), 1u);  // read once, not once per cell
}

TEST_F(TableViewerTest, KeysWheelAndScrollBarMoveThroughTheRecords) {
    openViewer(1000);
    const auto* records = viewer_->findChild<RecordGrid*>("oBrw");
    const int rows = model_->rowCount();
    ASSERT_GT(rows, 3);
    EXPECT_EQ(grid_->currentRecord(), 1);
    // Down past the last row on the screen: the records move, the cell stays on its row.
    for (int k = 0; k < rows + 2; ++k) QTest::keyClick(grid_, Qt::Key_Down);
    // With 20 rows, 22 presses lead from record 1 to record 23. That record sits on the last row,
    // index 19, so the window starts at 3 and the bar can go up to 980.
    EXPECT_EQ(grid_->currentRecord(), rows + 3);
    EXPECT_EQ(grid_->currentIndex().row(), rows - 1);
    EXPECT_EQ(model_->first(), 3);
    EXPECT_EQ(records->scrollBar()->value(), 3);
    EXPECT_EQ(records->scrollBar()->maximum(), 1000 - rows);
    // Up at the top row moves the records back.
    for (int k = 0; k < rows; ++k) QTest::keyClick(grid_, Qt::Key_Up);
    // In the same example, 19 presses climb to the top row at record 4, and the 20th moves the
    // window from 3 to 2, leaving record 3 current.
    EXPECT_EQ(model_->first(), 2);
    EXPECT_EQ(grid_->currentRecord(), 3);
    // The scroll bar and the wheel move the window; the cells follow.
    const_cast<QScrollBar*>(records->scrollBar())->setValue(500);
    EXPECT_EQ(model_->first(), 500);
    EXPECT_EQ(cell(0, 29).trimmed(), QStringLiteral("last 501"));
    QWheelEvent down(QPointF(20, 40), grid_->viewport()->mapToGlobal(QPointF(20, 40)), {}, {0, -120},
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(grid_->viewport(), &down);
    // One notch of the wheel, an angle of -120, moves the window down by three records.
    EXPECT_EQ(model_->first(), 503);
    EXPECT_EQ(records->scrollBar()->value(), 503);
    // Ctrl+Home back to the first record.
    QTest::keyClick(grid_, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(model_->first(), 0);
    EXPECT_EQ(grid_->currentRecord(), 1);
    EXPECT_EQ(grid_->currentIndex().column(), 0);
}

}  // namespace
}  // namespace pelorix::ui
