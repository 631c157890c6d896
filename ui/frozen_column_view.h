// A grid whose first column stays in view when the grid scrolls sideways: a
// second view over the same model and selection shows only that column and
// lies over the left edge of the grid, scrolling up and down with it.
#pragma once

#include <QTableView>

namespace pelorix::ui {

class FrozenColumnView : public QTableView {
    Q_OBJECT
public:
    explicit FrozenColumnView(QWidget* parent = nullptr);

    // Call after setModel(): builds the frozen column over the model.
    void freezeFirstColumn();
    QTableView* frozenView() const { return frozen_; }

    // Typing searches nothing: a search would read every record of the table.
    void keyboardSearch(const QString&) override {}

protected:
    void resizeEvent(QResizeEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

private:
    void placeFrozenView();

    QTableView* frozen_ = nullptr;
};

}  // namespace pelorix::ui
