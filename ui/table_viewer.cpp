#include "ui/table_viewer.h"

#include "app/cell_display.h"
#include "ui/browse_key.h"
#include "ui/frozen_column_view.h"
#include "ui/work_area_model.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>

#include <algorithm>

namespace pelorix::ui {

namespace {

constexpr int kGridFontPixels = 12;
// A column wider than this many characters would take more than a screen.
constexpr int kMaxColumnChars = 255;

QFont gridFont() {
    QFont f;
    f.setPixelSize(kGridFontPixels);
    f.setWeight(QFont::Normal);
    return f;
}

QSize screenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

}  // namespace

TableViewer::TableViewer(int area, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    const QSize screen = screenSize();
    setWindowTitle(QStringLiteral("Pesquisa em Tela"));
    setModal(true);
    setFixedSize(screen.width(), screen.height() - 28);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - QPoint(width() / 2, height() / 2));

    keyLine_ = new QLabel(QString::fromLatin1(kViewerKeyLine), this);
    keyLine_->setObjectName(QStringLiteral("keyLine"));
    keyLine_->setAlignment(Qt::AlignCenter);
    keyLine_->setGeometry(5, 10, screen.width() - 20, 20);

    model_ = new WorkAreaModel(area, this);
    grid_ = new FrozenColumnView(this);
    grid_->setObjectName(QStringLiteral("oBrw"));
    grid_->setFont(gridFont());
    grid_->setGeometry(10, 40, screen.width() - 30, screen.height() - 250);
    grid_->setFrameShape(QFrame::StyledPanel);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setTabKeyNavigation(false);
    grid_->setWordWrap(false);
    grid_->verticalHeader()->hide();
    // Every row has the same height, so the grid never measures rows it does not show.
    const QFontMetrics fm(grid_->font());
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
    grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid_->horizontalHeader()->setHighlightSections(false);
    grid_->setModel(model_);
    for (int col = 0; col < model_->columnCount(); ++col) {
        const QString name = model_->headerData(col, Qt::Horizontal).toString();
        const int chars = std::min(kMaxColumnChars, std::max<int>(cellWidth(model_->field(col)), name.size()));
        grid_->setColumnWidth(col, chars * fm.averageCharWidth() + 2 * fm.averageCharWidth());
    }
    grid_->freezeFirstColumn();
    if (model_->rowCount() > 0) grid_->setCurrentIndex(model_->index(0, 0));

    auto* keys = new BrowseKeyFilter(this);
    grid_->installEventFilter(keys);
    if (grid_->frozenView() != nullptr) grid_->frozenView()->installEventFilter(keys);
    connect(model_, &WorkAreaModel::readFailed, this, [this] { done(QDialog::Rejected); });
    grid_->setFocus();
}

void runTableViewer(QWidget* parent, int area) {
    TableViewer viewer(area, parent);
    viewer.exec();
    if (viewer.model()->error()) throw *viewer.model()->error();
}

}  // namespace pelorix::ui
