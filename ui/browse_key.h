// The key handler shared by the grids of the table selection dialog and the
// table viewer: Esc, Enter and Ctrl+A end the dialog that holds the grid; F9
// and a typed lower-case "x" start the calculator and leave it open.
#pragma once

#include <QObject>

#include <functional>

class QDialog;
class QKeyEvent;

namespace pelorix::ui {

enum class BrowseKey {
    Other,       // the grid handles it as usual (moving through the rows, ...)
    EndDialog,   // Esc, Enter, Ctrl+A
    Calculator,  // F9, lower-case x
    Ignored,     // any other typed character: it changes nothing
};

BrowseKey classifyBrowseKey(const QKeyEvent& event);

// Installed on a grid (the view and its viewport): ends `dialog` with
// QDialog::done(0) on the keys that end it, starts the calculator on F9 and
// "x", and swallows every other typed character so that it neither edits nor
// searches. `onEnter` is the grid's row action, run when Enter ends the dialog.
class BrowseKeyFilter : public QObject {
    Q_OBJECT
public:
    BrowseKeyFilter(QDialog* dialog, std::function<void()> onEnter = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDialog* dialog_;
    std::function<void()> onEnter_;
};

}  // namespace pelorix::ui
