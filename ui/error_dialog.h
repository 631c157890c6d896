// The dialog "Error.log": the report of the error that ends the program, in
// a read-only text, and a "Close" button.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace pelorix::ui {

class ErrorDialog : public QDialog {
    Q_OBJECT

public:
    explicit ErrorDialog(const QString& report, QWidget* parent = nullptr);
    QPlainTextEdit* text() const { return text_; }
    QPushButton* closeButton() const { return close_; }

private:
    QPlainTextEdit* text_;
    QPushButton* close_;
};

}  // namespace pelorix::ui
