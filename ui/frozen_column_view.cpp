/*
 * Keeps column 0 in view by laying a second QTableView, a child of the grid, over the left edge of
 * the grid's viewport. freezeFirstColumn() builds it once a model is set; from then on the two
 * views share model and selection and pass vertical scrolling to each other. placeFrozenView()
 * fits the overlay again after a resize or a change of the column's width. moveCursor() and
 * scrollTo() correct the base class's sideways scrolling, which knows nothing of the overlay.
 */
#include "ui/frozen_column_view.h"

#include <QHeaderView>
#include <QScrollBar>

namespace pelorix::ui {

FrozenColumnView::FrozenColumnView(QWidget* parent) : QTableView(parent) {}

// Without a model, or on a second call, this does nothing. Font, selection mode and header
// settings are copied at this moment, so later changes to the grid's own do not reach the overlay.
void FrozenColumnView::freezeFirstColumn() {
    if (frozen_ != nullptr || model() == nullptr) return;
    frozen_ = new QTableView(this);
    frozen_->setObjectName(QStringLiteral("frozenColumn"));
    frozen_->setModel(model());
    // Must follow setModel(), which gives the view a fresh selection model of its own.
    frozen_->setSelectionModel(selectionModel());
    frozen_->setFont(font());
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    frozen_->setSelectionBehavior(selectionBehavior());
    frozen_->setSelectionMode(selectionMode());
    frozen_->verticalHeader()->hide();
    frozen_->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    frozen_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->horizontalHeader()->setDefaultAlignment(horizontalHeader()->defaultAlignment());
    frozen_->horizontalHeader()->setHighlightSections(false);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
    for (int col = 1; col < model()->columnCount(); ++col) frozen_->setColumnHidden(col, true);
    frozen_->setColumnWidth(0, columnWidth(0));
    viewport()->stackUnder(frozen_);

    // moveCursor() adds pixel distances to the scroll bar's value, which holds only while the bar
    // counts pixels and not columns.
    setHorizontalScrollMode(ScrollPerPixel);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (logical != 0) return;
        frozen_->setColumnWidth(0, size);
        placeFrozenView();
    });
    connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    // The two connections do not chase each other: a slider emits valueChanged only when its value
    // really changes.
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
            &QAbstractSlider::setValue);
    // The frozen view only shows; clicks on it select through the shared selection.
    connect(frozen_, &QTableView::clicked, this, [this](const QModelIndex& i) { setCurrentIndex(i); });
    frozen_->show();
    placeFrozenView();
}

void FrozenColumnView::placeFrozenView() {
    if (frozen_ == nullptr) return;
    // The overlay starts at the frame and is taller than the viewport by the header's height, so
    // it covers the header of column 0 as well as its cells.
    frozen_->setGeometry(viewport()->x(), frameWidth(), columnWidth(0),
                         viewport()->height() + horizontalHeader()->height());
}

void FrozenColumnView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    placeFrozenView();
}

QModelIndex FrozenColumnView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    // A cell moved to under the frozen column is scrolled out from under it.
    if (frozen_ != nullptr && cursorAction == MoveLeft && current.column() > 0 &&
        visualRect(current).topLeft().x() < frozen_->columnWidth(0)) {
        // With the bar at 300, a cell at x = 40 and a frozen width of 100, the new value is 240:
        // the content shifts right by 60 and the cell starts at 100, just clear of the overlay.
        const int newValue = horizontalScrollBar()->value() + visualRect(current).topLeft().x() -
                             frozen_->columnWidth(0);
        horizontalScrollBar()->setValue(newValue);
    }
    return current;
}

void FrozenColumnView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (index.column() > 0 || frozen_ == nullptr) {
        QTableView::scrollTo(index, hint);
        return;
    }
    // The first column is always in view: moving to it scrolls up or down
    // only, never sideways.
    const int sideways = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(sideways);
}

}  // namespace pelorix::ui
