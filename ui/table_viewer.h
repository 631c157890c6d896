// The table viewer "Pesquisa em Tela": the records of an open work area in a
// grid as wide as the screen, one column per field, the first column frozen,
// read-only. Esc, Enter and Ctrl+A end it; F9 and "x" start the calculator;
// F1, F2, F4 and F5 do nothing.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLabel;

namespace pelorix::ui {

class RecordGrid;
class RecordView;
class WorkAreaModel;

// The line of keys above the grid.
inline constexpr const char* kViewerKeyLine =
    "F1 - Sobre  / F2 - Busca  / F4 - Muda Ordem  / F5 - Gera Excel  / F9 - Calculadora";

class TableViewer : public QDialog {
    Q_OBJECT
public:
    // Shows the table open in work area `area`.
    explicit TableViewer(int area, QWidget* parent = nullptr);

    // The grid's table view (it holds the focus and takes the keys).
    RecordView* grid() const;
    WorkAreaModel* model() const { return model_; }

private:
    RecordGrid* records_ = nullptr;
    WorkAreaModel* model_ = nullptr;
    QLabel* keyLine_ = nullptr;
};

// Runs the viewer modally over the table open in work area `area` and
// returns when it is closed. An error of the table layer met while reading
// ends the viewer and is thrown on from here (as ErrorBreak). When the
// table's code page declaration is not taken as it stands (a ".cpg" that
// contradicts the mark or names nothing known), `tell` is given the reason
// before the viewer opens.
void runTableViewer(QWidget* parent, int area, const std::function<void(const std::string&)>& tell = {});

}  // namespace pelorix::ui
