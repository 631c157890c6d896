// The table selection dialog "Modulo de Seleção de Tabelas": the upper grid
// offers every table of the database, the lower grid holds the tables chosen
// so far, six buttons move names between them.
//
// What each way of ending it returns:
//   "&Ok", Esc (on any control), the close box, Ctrl+A in a grid: the chosen list
//   Enter in a grid: the chosen list after that grid's row action (add / remove)
//   "&Fechar": an empty list
// No button is a default button: Enter in a grid is the grid's row action,
// Enter on a focused button clicks that button.
#pragma once

#include "app/table_selection.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QPushButton;
class QTableView;

namespace pelorix::ui {

class NameListModel;

// Shows an information box "Aviso do Sistema" with the text.
using InformFn = std::function<void(const std::string& text)>;

class SelectionDialog : public QDialog {
    Q_OBJECT
public:
    // `inform` shows the duplicate message; by default an information box.
    explicit SelectionDialog(const std::vector<std::string>& offered, InformFn inform = {},
                             QWidget* parent = nullptr);

    const std::vector<std::string>& chosen() const { return selection_.chosen(); }

    // The grids' and buttons' actions; rows count from 1.
    void addTable(int row);
    void addAllTables();
    void removeTable(int row);
    void removeAllTables();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTableView* makeGrid(const char* name, NameListModel* model, int x, int y, int w, int h);
    QPushButton* makeButton(const char* name, const QString& text, const QString& tip, int x, int y, int w, int h);
    // The current (highlighted) row of a grid, from 1; 0 when it has none.
    static int currentRow(const QTableView* grid);
    void showChosen();
    void discardAndClose();

    TableSelection selection_;
    InformFn inform_;
    NameListModel* offeredModel_ = nullptr;
    NameListModel* chosenModel_ = nullptr;
    QTableView* offeredGrid_ = nullptr;
    QTableView* chosenGrid_ = nullptr;
};

// Runs the dialog modally over `parent` and returns the chosen tables in
// lower case, in the order chosen (empty: nothing to export).
std::vector<std::string> runSelectionDialog(QWidget* parent, const std::vector<std::string>& offered,
                                            InformFn inform = {});

}  // namespace pelorix::ui
