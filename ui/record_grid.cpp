/*
 * Shows a table through a small window of records that moves, while the view itself does not
 * scroll. Keys, wheel and scroll bar end in showFrom, which sets the model's window and emits
 * windowMoved if the first record changed. RecordGrid answers that signal by updating its bar with
 * signals blocked, so the update does not run back into showFrom. Resizing goes through fitWindow
 * instead, because the number of rows can change while the first record stays.
 */
#include "ui/record_grid.h"

#include "ui/work_area_model.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace pelorix::ui {

namespace {

constexpr int kWheelRows = 3;

}  // namespace

RecordView::RecordView(WorkAreaModel* model, QWidget* parent) : FrozenColumnView(parent), records_(model) {
    setModel(model);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

int RecordView::rowsThatFit() const {
    // The lower bounds prevent a division by zero and keep one row in a very low viewport. A
    // height of 100 with rows of 24 gives 4; the cut-off fifth row is not counted.
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    return std::max(1, viewport()->height() / rowHeight);
}

void RecordView::fitWindow() {
    const int rows = rowsThatFit();
    const QModelIndex current = currentIndex();
    records_->setWindow(records_->first(), rows);
    // If setWindow left no current cell, one is put back from the index taken before it. Row 9
    // becomes row 5 in a window of 6 rows, and the -1 of an invalid index becomes 0.
    if (!currentIndex().isValid() && records_->rowCount() > 0)
        setCurrentIndex(records_->index(std::clamp(current.row(), 0, records_->rowCount() - 1),
                                        std::max(current.column(), 0)));
    // Sent even when the first record is the same, since the bar's range and page step depend on
    // the row count.
    emit windowMoved(records_->first(), rows);
}

void RecordView::showFrom(int64_t first) {
    const int rows = rowsThatFit();
    const int64_t before = records_->first();
    records_->setWindow(first, rows);
    // Compares what the model accepted, not what was asked for, so a request that changes nothing
    // at either end of the table stays silent.
    if (records_->first() != before) emit windowMoved(records_->first(), rows);
}

int64_t RecordView::currentRecord() const {
    const QModelIndex i = currentIndex();
    // In a window starting at 100, row 2 is record 103.
    return i.isValid() ? records_->first() + i.row() + 1 : 0;
}

void RecordView::resizeEvent(QResizeEvent* event) {
    FrozenColumnView::resizeEvent(event);
    fitWindow();
}

QModelIndex RecordView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = currentIndex();
    const int rows = records_->rowCount();
    if (!current.isValid() || rows == 0) return FrozenColumnView::moveCursor(cursorAction, modifiers);
    const int64_t first = records_->first();
    const int64_t last = records_->lastFirst(rows);
    const int col = current.column();
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (cursorAction) {
        case MoveUp:
            // Inside the window the base class moves the cell. On the edge row the window shifts
            // by one record and the same index is returned, so the cell stays put while the
            // records move.
            if (current.row() > 0) break;
            showFrom(first - 1);
            return current;
        case MoveDown:
            if (current.row() < rows - 1) break;
            showFrom(first + 1);
            return current;
        case MovePageUp:
            // With the window already at the start, the cell itself goes to the top row;
            // MovePageDown mirrors this at the end.
            if (first == 0) return records_->index(0, col);
            showFrom(first - rows);
            return current;
        case MovePageDown:
            if (first == last) return records_->index(rows - 1, col);
            showFrom(first + rows);
            return current;
        case MoveHome:
            if (ctrl) showFrom(0);
            break;
        case MoveEnd:
            if (ctrl) showFrom(last);
            break;
        default: break;
    }
    return FrozenColumnView::moveCursor(cursorAction, modifiers);
}

void RecordView::wheelEvent(QWheelEvent* event) {
    // A wheel notch is 120 units: a delta of 240 gives 2 steps and moves the window 6 records
    // towards the start. Smaller deltas divide to 0 and go to the base class.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) {
        FrozenColumnView::wheelEvent(event);
        return;
    }
    showFrom(records_->first() - static_cast<int64_t>(steps) * kWheelRows);
    event->accept();
}

RecordGrid::RecordGrid(WorkAreaModel* model, QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    view_ = new RecordView(model, this);
    view_->setFrameShape(QFrame::NoFrame);
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setObjectName(QStringLiteral("recordScrollBar"));
    bar_->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(view_);
    connect(view_, &RecordView::windowMoved, this, [this](qint64 first, int rows) {
        // A scroll bar counts in int; a table file holds fewer records.
        const auto* m = static_cast<const WorkAreaModel*>(view_->model());
        // Both setRange, when it clips the old value, and setValue would emit valueChanged and
        // move the window again through showFrom.
        const QSignalBlocker block(bar_);
        bar_->setRange(0, static_cast<int>(std::min<int64_t>(m->lastFirst(rows), INT_MAX)));
        bar_->setPageStep(rows);
        bar_->setSingleStep(1);
        bar_->setValue(static_cast<int>(std::min<int64_t>(first, INT_MAX)));
    });
    connect(bar_, &QScrollBar::valueChanged, this, [this](int value) { view_->showFrom(value); });
}

void RecordGrid::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const QRect inner = contentsRect();
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar_);
    view_->setGeometry(inner.x(), inner.y(), inner.width() - barWidth, inner.height());
    // QRect::right() is x + width - 1, hence the + 1. With x 1, width 200 and a bar of 16, the
    // view covers 1 to 184 and the bar starts at 185.
    bar_->setGeometry(inner.right() - barWidth + 1, inner.y(), barWidth, inner.height());
}

}  // namespace pelorix::ui
