// The table chooser: a small centred window with a sizing border holding one
// grid over a list of texts, sized to its content. Enter or a double click
// chooses a row; Esc and the close box choose nothing.
#pragma once

#include "app/chooser_size.h"

#include <QDialog>
#include <QFont>

#include <string>
#include <vector>

class QTableView;

namespace pelorix::ui {

class NameListModel;

// The measures of the chooser for these entries and font: the font's
// metrics, the primary screen's height and the top edge of the active
// window (0 when no window is active).
ChooserMeasures chooserMeasures(const std::vector<std::string>& items, const QFont& font, int top);

class TableChooser : public QDialog {
    Q_OBJECT
public:
    // `top` enters the height limit; the window is always centred.
    TableChooser(const std::vector<std::string>& items, const std::string& title, int top, const QFont& font,
                 QWidget* parent = nullptr);

    // The position chosen (1 = first), 0 for none.
    int choice() const { return choice_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int row);

    QTableView* grid_ = nullptr;
    NameListModel* model_ = nullptr;
    int choice_ = 0;
};

// The chooser as the export run uses it: top 200, the default face at 12
// pixels. An empty list shows nothing and returns 0.
int runTableChooser(QWidget* parent, const std::vector<std::string>& items, const std::string& title);

}  // namespace pelorix::ui
