/*
 * Shows a list of texts in a window sized to its content and reports the row picked. The
 * constructor fills the grid, collects font and screen measures and lets chooserSize turn them
 * into the window's size. Enter and double click both go through choose(), which stores the row
 * and ends the dialog; any other ending leaves the choice at 0.
 */
#include "ui/table_chooser.h"

#include "ui/name_list_model.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QTableView>

namespace pelorix::ui {

namespace {

constexpr int kMargin = 10;
constexpr int kRunTop = 200;
constexpr int kRunFontPixels = 12;

}  // namespace

ChooserMeasures chooserMeasures(const std::vector<std::string>& items, const QFont& font, int top) {
    const QFontMetrics fm(font);
    ChooserMeasures m;
    m.entries = static_cast<int>(items.size());
    m.longest = longestEntry(items);
    m.charHeight = fm.height();
    m.avgCharWidth = fm.averageCharWidth();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the height is 0, and so is the top edge below without an active window. The
    // constructor calls this before the chooser is shown, so the active window is not the chooser
    // itself.
    m.screenHeight = screen ? screen->geometry().height() : 0;
    const QWidget* active = QApplication::activeWindow();
    m.activeTop = active ? active->frameGeometry().top() : 0;
    m.top = top;
    return m;
}

TableChooser::TableChooser(const std::vector<std::string>& items, const std::string& title, int top,
                           const QFont& font, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(QString::fromStdString(title));
    setFont(font);
    setModal(true);

    model_ = new NameListModel(QString(), this);
    model_->setNames(items);
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("oBrw"));
    grid_->setModel(model_);
    grid_->setFont(font);
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->setShowGrid(false);
    grid_->setFrameShape(QFrame::StyledPanel);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setTabKeyNavigation(false);
    const QFontMetrics fm(font);
    grid_->verticalHeader()->setDefaultSectionSize(fm.height() + 1);
    // Two characters of room are added to the longest entry: 12 characters of 7 pixels give 98. An
    // empty list counts as one character, and stretching widens the column if the grid is wider.
    grid_->setColumnWidth(0, std::max(1, longestEntry(items)) * fm.averageCharWidth() + 2 * fm.averageCharWidth());
    grid_->horizontalHeader()->setStretchLastSection(true);
    if (!items.empty()) grid_->setCurrentIndex(model_->index(0, 0));
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { choose(i.row() + 1); });

    const ChooserSize size = chooserSize(chooserMeasures(items, font, top));
    // The grid has to exist by now, because resizeEvent places it without checking the pointer.
    resize(size.width, size.height);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(size.width / 2, size.height / 2));
    grid_->setFocus();
}

void TableChooser::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The margin is taken off on both sides, so a window of 300 x 200 holds a grid of 280 x 180.
    grid_->setGeometry(kMargin, kMargin, width() - 2 * kMargin, height() - 2 * kMargin);
}

void TableChooser::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const QModelIndex i = grid_->currentIndex();
        // Without a current row Enter is consumed and the window stays open.
        if (i.isValid()) choose(i.row() + 1);
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape) {
        choice_ = 0;
        done(QDialog::Rejected);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TableChooser::choose(int row) {
    // Stored before done(), which ends exec() and lets the caller read choice().
    choice_ = row;
    done(QDialog::Accepted);
}

int runTableChooser(QWidget* parent, const std::vector<std::string>& items, const std::string& title) {
    // The same 0 as for a closed window, so callers cannot tell an empty list from no choice.
    if (items.empty()) return 0;
    // Starts from the application's font and changes only size and weight, which keeps its family.
    QFont font = QApplication::font();
    font.setPixelSize(kRunFontPixels);
    font.setWeight(QFont::Normal);
    TableChooser chooser(items, title, kRunTop, font, parent);
    chooser.exec();
    return chooser.choice();
}

}  // namespace pelorix::ui
