/*
 * Lets the user build a list of tables by moving names from an upper grid to a lower one. Buttons,
 * double clicks and the grids' key filters call the same add and remove methods, which change
 * selection_ and then refresh the lower grid through showChosen. The upper list is loaded once and
 * stays as it is. The caller reads the result from selection_ after the dialog ends, so the ways
 * of closing differ only in whether the list was emptied first.
 */
#include "ui/selection_dialog.h"

#include "ui/browse_key.h"
#include "ui/name_list_model.h"
#include "ui/resources.h"
#include "ui/stored_text.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableView>

#include <algorithm>

namespace pelorix::ui {

namespace {

constexpr int kWidth = 476;
constexpr int kHeight = 507;
const QColor kGroupCaption(0, 0, 255);

// Sized in pixels because the controls have fixed pixel positions; a point size would grow with
// the screen's resolution and no longer fit them.
QFont defaultFace(int pixels) {
    QFont f;
    f.setPixelSize(pixels);
    f.setWeight(QFont::Normal);
    return f;
}

// The framed controls are children of the dialog, not of the group, so x and y here and theirs
// share the same origin and moving a group does not move its controls.
QGroupBox* makeGroup(QWidget* parent, const char* name, const QString& title, int x, int y, int w, int h) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(x, y, w, h);
    QPalette pal = g->palette();
    pal.setColor(QPalette::WindowText, kGroupCaption);
    g->setPalette(pal);
    g->setFocusPolicy(Qt::NoFocus);
    // The group only frames the controls; they must stay clickable above it.
    g->lower();
    return g;
}

// exec() returns only once the box is closed, so a caller continues after the user has read the
// text.
void informBox(QWidget* parent, const std::string& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Aviso do Sistema"), fromStoredText(text),
                    QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace

SelectionDialog::SelectionDialog(const std::vector<std::string>& offered, InformFn inform, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      selection_(offered),
      inform_(std::move(inform)) {
    // Calling an empty std::function throws, so a default is put in place before addTable can need
    // it. It opens the box over this dialog.
    if (!inform_) inform_ = [this](const std::string& text) { informBox(this, text); };
    setWindowTitle(QStringLiteral("Modulo de Seleção de Tabelas"));
    setFont(defaultFace(13));
    setFixedSize(kWidth, kHeight);
    setModal(true);

    offeredModel_ = new NameListModel(QStringLiteral("Nome da Tabela"), this);
    // The names must be in the model before makeGrid runs, because makeGrid highlights the first
    // row only if there is one.
    offeredModel_->setNames(selection_.offered());
    chosenModel_ = new NameListModel(QStringLiteral("Nome da Tabela"), this);

    offeredGrid_ = makeGrid("oBrowse2", offeredModel_, 15, 31, 440, 139);
    auto* add = makeButton("oButtonex3", QStringLiteral("&Adicionar"),
                           QStringLiteral("Clique aqui para adicionar a Tabela para exportação"), 25, 173, 98, 32);
    auto* addAll =
        makeButton("oButtonex5", QStringLiteral("Adicionar Todos"),
                   QStringLiteral("Clique aqui para adicionar Todas as Tabelas para Exportação"), 135, 173, 114, 32);
    makeGroup(this, "oGroup1", QStringLiteral("Seleção de Tabelas a ser exportadas"), 9, 10, 453, 201);
    // Its model is still empty here, so this grid has no current row until showChosen sets one.
    chosenGrid_ = makeGrid("oBrowse1", chosenModel_, 18, 236, 438, 172);
    auto* remove = makeButton("oButtonex4", QStringLiteral("&Excluir"),
                              QStringLiteral("Clique aqui para Excluir uma tabela"), 25, 418, 98, 32);
    auto* removeAll = makeButton("oButtonex6", QStringLiteral("Excluir Todos"),
                                 QStringLiteral("Clique aqui para Excluir Todas as tabelas"), 131, 418, 98, 32);
    makeGroup(this, "oGroup2", QStringLiteral("Tabelas que irão ser exportadas"), 9, 218, 453, 243);
    auto* ok = makeButton("oButtonex2", QStringLiteral("&Ok"),
                          QStringLiteral("Clique aqui para iniciar a Exportação das Tabelas selecionadas"), 248, 465,
                          100, 38);
    auto* close = makeButton("oButtonex1", QStringLiteral("&Fechar"), QStringLiteral("Clique aqui para Fechar"), 362,
                             465, 100, 38);
    // The green check mark and the door bitmaps are drawn at 32 x 32.
    ok->setIcon(resourceBitmap(kCheckMark));
    close->setIcon(resourceBitmap(kExitDoor));
    ok->setIconSize(QSize(32, 32));
    close->setIconSize(QSize(32, 32));

    // The lower grid: one column 60 characters wide, flat light-grey separators.
    chosenGrid_->horizontalHeader()->setStretchLastSection(false);
    // Takes effect only because stretching, which makeGrid turned on, was switched off just
    // before; otherwise the single column would fill the grid. With an average character of 6
    // pixels the column is 360 wide.
    chosenGrid_->setColumnWidth(0, 60 * QFontMetrics(chosenGrid_->font()).averageCharWidth());
    chosenGrid_->setStyleSheet(QStringLiteral("QTableView { gridline-color: rgb(192, 192, 192); }"));
    QPalette headerPalette = chosenGrid_->horizontalHeader()->palette();
    headerPalette.setColor(QPalette::ButtonText, Qt::black);
    chosenGrid_->horizontalHeader()->setPalette(headerPalette);

    // Model rows count from 0 and the dialog's methods from 1, so a double click on the first row
    // calls addTable(1).
    connect(offeredGrid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { addTable(i.row() + 1); });
    connect(chosenGrid_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { removeTable(i.row() + 1); });
    // The row is looked up at the moment of the click, not when the connection is made.
    connect(add, &QPushButton::clicked, this, [this] { addTable(currentRow(offeredGrid_)); });
    connect(addAll, &QPushButton::clicked, this, &SelectionDialog::addAllTables);
    connect(remove, &QPushButton::clicked, this, [this] { removeTable(currentRow(chosenGrid_)); });
    connect(removeAll, &QPushButton::clicked, this, &SelectionDialog::removeAllTables);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Unlike accept, this empties the selection before closing.
    connect(close, &QPushButton::clicked, this, &SelectionDialog::discardAndClose);

    // Each filter carries its grid's row action and is owned by the dialog, which also owns the
    // grids, so the captured pointers stay valid for as long as it can run.
    offeredGrid_->installEventFilter(
        new BrowseKeyFilter(this, [this] { addTable(currentRow(offeredGrid_)); }));
    chosenGrid_->installEventFilter(
        new BrowseKeyFilter(this, [this] { removeTable(currentRow(chosenGrid_)); }));

    // Tab order follows the creation order of the controls.
    setTabOrder(offeredGrid_, add);
    setTabOrder(add, addAll);
    setTabOrder(addAll, chosenGrid_);
    setTabOrder(chosenGrid_, remove);
    setTabOrder(remove, removeAll);
    setTabOrder(removeAll, ok);
    setTabOrder(ok, close);

    // Over a visible parent, placement is left to QDialog. On a 1920 x 1080 screen at the origin
    // the centre is (959, 539), which puts the top left corner at (721, 286).
    if (parent == nullptr || !parent->isVisible()) {
        // Centred on the screen when there is no window to centre it on.
        if (const QScreen* screen = this->screen())
            move(screen->geometry().center() - QPoint(kWidth / 2, kHeight / 2));
    }
    offeredGrid_->setFocus();
}

QTableView* SelectionDialog::makeGrid(const char* name, NameListModel* model, int x, int y, int w, int h) {
    auto* grid = new QTableView(this);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setModel(model);
    grid->setGeometry(x, y, w, h);
    grid->setFont(defaultFace(11));
    grid->setFrameShape(QFrame::StyledPanel);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab then leaves the grid for the next control instead of walking through cells, as the
    // dialog's tab order needs.
    grid->setTabKeyNavigation(false);
    grid->setFocusPolicy(Qt::StrongFocus);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->setHighlightSections(false);
    // The height follows the grid's font: a font 13 pixels high gives rows of 17.
    grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(grid->font()).height() + 4);
    if (model->rowCount() > 0) grid->setCurrentIndex(model->index(0, 0));
    return grid;
}

QPushButton* SelectionDialog::makeButton(const char* name, const QString& text, const QString& tip, int x, int y,
                                         int w, int h) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, w, h);
    b->setToolTip(tip);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter could then
    // press one that does not have the focus.
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

int SelectionDialog::currentRow(const QTableView* grid) {
    const QModelIndex i = grid->currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

void SelectionDialog::showChosen() {
    // Read before setNames, as replacing the names may lose the current row. After removing row 4
    // of 4 the old row 4 is clamped to 3, the new last row; a 0 from a grid without a current row
    // becomes 1. The check on rows also keeps std::clamp from getting an upper bound below its
    // lower one.
    const int row = currentRow(chosenGrid_);
    chosenModel_->setNames(selection_.chosen());
    const int rows = chosenModel_->rowCount();
    if (rows > 0) chosenGrid_->setCurrentIndex(chosenModel_->index(std::clamp(row, 1, rows) - 1, 0));
    chosenGrid_->setFocus();
}

void SelectionDialog::addTable(int row) {
    // Row 0 means the grid had no current row. Nothing is added, but the lower grid is still
    // refreshed and gets the focus.
    if (row < 1) {
        showChosen();
        return;
    }
    // A false result means the table was not added and is reported as a duplicate; the lower grid
    // is refreshed either way.
    if (!selection_.add(static_cast<size_t>(row))) inform_(kTableAlreadyAdded);
    showChosen();
}

void SelectionDialog::addAllTables() {
    selection_.addAll();
    showChosen();
}

void SelectionDialog::removeTable(int row) {
    // The check comes before the cast, which would turn a negative row into a huge position.
    if (row >= 1) selection_.remove(static_cast<size_t>(row));
    showChosen();
}

void SelectionDialog::removeAllTables() {
    selection_.removeAll();
    showChosen();
}

void SelectionDialog::discardAndClose() {
    // Emptied before done(), so chosen() gives the caller an empty list; the dialog's result code
    // is not used for that.
    selection_.removeAll();
    chosenModel_->setNames({});
    done(QDialog::Rejected);
}

void SelectionDialog::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Enter is consumed even when no button has the focus, so QDialog's own default button
    // handling does not see it.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter clicks the focused button and nothing else.
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isEnabled()) b->click();
        event->accept();
        return;
    }
    // Esc ends the dialog; like the close box it keeps the choice.
    QDialog::keyPressEvent(event);
}

std::vector<std::string> runSelectionDialog(QWidget* parent, const std::vector<std::string>& offered,
                                            InformFn inform) {
    SelectionDialog dialog(offered, std::move(inform), parent);
    dialog.exec();
    // chosen() refers to a member of the local dialog; returning by value copies the list before
    // the dialog is destroyed.
    return dialog.chosen();
}

}  // namespace pelorix::ui
