#include "ui/qt_windows.h"

#include "app/error_report.h"
#include "app/main_flow.h"
#include "sql/client_lifetime.h"
#include "ui/busy_window.h"
#include "ui/error_dialog.h"
#include "ui/input_gate.h"
#include "ui/main_window.h"
#include "ui/selection_dialog.h"
#include "ui/table_chooser.h"
#include "ui/table_viewer.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace pelorix::ui {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
constexpr const char* kMessageTitle = "Aviso do Sistema";
}  // namespace

QtWindows::QtWindows() : gate_(std::make_unique<InputGate>()) {}

QtWindows::~QtWindows() {
    if (busy_) delete busy_.data();
}

MainWindow* QtWindows::mainWindow() const { return main_.data(); }
BusyWindow* QtWindows::busyWindow() const { return busy_.data(); }

void QtWindows::attachMainWindow(MainWindow* window) {
    main_ = window;
    gate_->setShield(window, &runInProgress);
}

QWidget* QtWindows::parentWindow() const {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow(); active && active != busy_.data()) return active;
    return main_.data();
}

void QtWindows::message(const std::string& text) {
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(kMessageTitle), qs(text), QMessageBox::Ok,
                    parentWindow());
    box.exec();
}

bool QtWindows::question(const std::string& text, bool defaultYes) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kMessageTitle), qs(text),
                    QMessageBox::Yes | QMessageBox::No, parentWindow());
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    const bool yes = box.exec() == QMessageBox::Yes;
    // An Esc that answered the question is no request to stop.
    gate_->pressedSinceLastCheck(Qt::Key_Escape);
    return yes;
}

void QtWindows::busyOpen(const std::string& text) {
    // The program closes a busy window before it opens the next; one left
    // open would stay on the screen for good.
    if (busy_) {
        busy_->finish();
        delete busy_.data();
    }
    busy_ = MSGRUN2(qs(text));
    // Esc pressed before the step began (to leave a dialog, or while the
    // window came up) is no request to stop it.
    gate_->pressedSinceLastCheck(Qt::Key_Escape);
    HW_ATUALIZA_DIALOGO(busy_.data(), qs(text));
}

void QtWindows::busyText(const std::string& text) { HW_ATUALIZA_DIALOGO(busy_.data(), qs(text)); }

void QtWindows::busyClose() {
    if (!busy_) return;
    // Input that arrived during the step is dealt with now, while the run
    // still shields the main window: discarded, not left queued for after it.
    QCoreApplication::processEvents();
    busy_->finish();
    busy_->deleteLater();
}

std::vector<std::string> QtWindows::chooseTables(const std::vector<std::string>& offered) {
    return runSelectionDialog(parentWindow(), offered, [this](const std::string& text) { message(text); });
}

int QtWindows::chooseFromList(const std::vector<std::string>& items, const std::string& title) {
    return runTableChooser(parentWindow(), items, title);
}

void QtWindows::viewTable(int area) {
    runTableViewer(parentWindow(), area, [this](const std::string& text) { message(text); });
}

bool QtWindows::stopRequested() {
    // A key pressed while the last step blocked is still queued: it is read
    // now, so that the step it was pressed in is the one it stops after.
    QCoreApplication::processEvents();
    return gate_->pressedSinceLastCheck(Qt::Key_Escape);
}

void QtWindows::blockInput(bool on) { gate_->setBlocked(on); }

void QtWindows::pause(int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }

void QtWindows::setTested(bool tested) {
    if (main_) main_->setTested(tested);
}

void QtWindows::showField(ProfileField field, const std::string& text) {
    if (main_) main_->showField(field, text);
}

void QtWindows::focusField(ProfileField field) {
    if (main_) main_->focusField(field);
}

void QtWindows::enableControl(MainControl control, bool on) {
    if (main_) main_->enableControl(control, on);
}

std::optional<std::string> QtWindows::pickFile(const std::vector<FileFilter>& filters) {
    QStringList names;
    for (const FileFilter& f : filters) names << qs(f.name + " (" + f.pattern + ")");
    const QString chosen =
        QFileDialog::getOpenFileName(parentWindow(), QString(), QString(), names.join(QStringLiteral(";;")));
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

void QtWindows::showErrorLog(const std::string& text) {
    ErrorDialog dialog(qs(text), parentWindow());
    dialog.exec();
}

void QtWindows::endProgram(int code) {
    closeEverything();
    shutDownClientLibraries();
    std::fflush(nullptr);
    // Leaving at once: the error may have struck inside nested event loops.
    std::_Exit(code);
}

void QtWindows::guarded(const std::function<void()>& action) {
    // Actions nest (a focus change inside one runs another); the outermost
    // one ends a block that is still on.
    struct Unblock {
        InputGate& gate;
        int& depth;
        ~Unblock() {
            if (--depth == 0) gate.setBlocked(false);
        }
    } unblock{*gate_, ++guardDepth_};
    std::string report;
    try {
        action();
        return;
    } catch (const ErrorBreak& e) {
        report = lastErrorReport();
        if (report.empty()) report = e.what();
    } catch (const std::exception& e) {
        report = e.what();
    }
    gate_->setBlocked(false);
    if (busy_) busyClose();
    showErrorLog(report);
    endProgram(1);
}

}  // namespace pelorix::ui
