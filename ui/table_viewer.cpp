#include "ui/table_viewer.h"

#include "app/cell_display.h"
#include "base/code_page.h"
#include "base/file_names.h"
#include "table/table_ops.h"
#include "table/work_area.h"
#include "ui/browse_key.h"
#include "ui/record_grid.h"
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

// Falls back to 1024 x 768 when there is no primary screen, so the layout still has a size to work
// from.
QSize screenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

// Pixels a column needs for its heading and for the widest cell its field
// can show, plus a margin of two characters. Text fields take the font's
// average character per byte; the others show digits, slashes and fixed
// words, measured as they are drawn, so dates and numbers are never cut.
int columnPixels(const QFontMetrics& cells, const QFontMetrics& heading, const CellField& field,
                 const QString& name) {
    const int chars = std::min(kMaxColumnChars, cellWidth(field));
    int text = 0;
    // With a cell width of 10 and an average character of 6 pixels, a text field needs 60 pixels;
    // the margin adds 12, giving 72 unless the heading is wider than 60.
    if (field.type == 'C') text = chars * cells.averageCharWidth();
    else if (isMemoField(field)) text = cells.horizontalAdvance(QStringLiteral("<TEXTO>"));
    else if (field.type == 'D') text = cells.horizontalAdvance(QStringLiteral("00/00/00"));
    else text = std::max(chars * cells.averageCharWidth(), cells.horizontalAdvance(QString(chars, QLatin1Char('0'))));
    return std::max(text, heading.horizontalAdvance(name)) + 2 * cells.averageCharWidth();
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
    records_ = new RecordGrid(model_, this);
    records_->setObjectName(QStringLiteral("oBrw"));
    RecordView* view = records_->view();
    view->setFont(gridFont());
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setTabKeyNavigation(false);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    // Taken from the view's font, so setFont() must come first: row height and column widths both
    // depend on it.
    const QFontMetrics fm(view->font());
    view->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->horizontalHeader()->setHighlightSections(false);
    const QFontMetrics headingFm(view->horizontalHeader()->font());
    for (int col = 0; col < model_->columnCount(); ++col)
        view->setColumnWidth(col, columnPixels(fm, headingFm, model_->field(col),
                                               model_->headerData(col, Qt::Horizontal).toString()));
    view->freezeFirstColumn();
    records_->setGeometry(10, 40, screen.width() - 30, screen.height() - 250);

    auto* keys = new BrowseKeyFilter(this);
    view->installEventFilter(keys);
    // An event filter sees only the events of the objects it is installed on, so the frozen
    // column's view, when there is one, needs it too.
    if (view->frozenView() != nullptr) view->frozenView()->installEventFilter(keys);
    // Closing the dialog ends exec(), which lets runTableViewer() go on to the error.
    connect(model_, &WorkAreaModel::readFailed, this, [this] { done(QDialog::Rejected); });
    view->setFocus();
}

RecordView* TableViewer::grid() const { return records_->view(); }

void runTableViewer(QWidget* parent, int area, const std::function<void(const std::string&)>& tell) {
    TableViewer viewer(area, parent);
    if (const std::string& notice = viewer.model()->codePageNotice(); !notice.empty() && tell) {
        const WorkArea* table = workAreaAt(area);
        tell("Tabela " + utf8FromProgramText(baseName(table != nullptr ? table->fileName() : "")) + ": " + notice);
    }
    viewer.exec();
    if (viewer.model()->error()) throw *viewer.model()->error();
}

}  // namespace pelorix::ui
