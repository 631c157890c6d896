// The viewer's grid: a table view over a WorkAreaModel with its first column
// frozen, and beside it a scroll bar over the whole table. The view never
// scrolls through rows itself: every move up or down (keys, wheel, scroll
// bar) moves the model's window of records, so what the grid holds does not
// depend on the size of the table.
#pragma once

#include "ui/frozen_column_view.h"

#include <QFrame>

#include <cstdint>

class QScrollBar;

namespace pelorix::ui {

class WorkAreaModel;

// The table view of the grid. The current cell stays on its row of the
// screen while the records move under it, as in a browse of old.
class RecordView : public FrozenColumnView {
    Q_OBJECT
public:
    RecordView(WorkAreaModel* model, QWidget* parent = nullptr);

    // Moves the window so that it starts at record `first` + 1 (0-based),
    // as far as the table allows.
    void showFrom(int64_t first);
    // The number of the record under the current cell, 0 when none.
    int64_t currentRecord() const;

signals:
    void windowMoved(qint64 first, int rows);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Rows that fit the viewport whole.
    int rowsThatFit() const;
    void fitWindow();

    WorkAreaModel* records_;
};

class RecordGrid : public QFrame {
    Q_OBJECT
public:
    RecordGrid(WorkAreaModel* model, QWidget* parent = nullptr);

    RecordView* view() const { return view_; }
    QScrollBar* scrollBar() const { return bar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    RecordView* view_ = nullptr;
    QScrollBar* bar_ = nullptr;
};

}  // namespace pelorix::ui
