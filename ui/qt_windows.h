// The application's window interface on Qt: message boxes, the busy window,
// the selection dialog, chooser and viewer, the file picker, the key state,
// the input block and the error dialog.
//
// Every action of a window runs through guarded(): Qt lets no exception leave
// a slot, so an error the handler breaks on is caught there, shown in the
// "Error.log" dialog, and the program ends.
#pragma once

#include "app/windows.h"

#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace pelorix::ui {

class BusyWindow;
class InputGate;
class MainWindow;

class QtWindows : public Windows {
public:
    QtWindows();
    ~QtWindows() override;

    void message(const std::string& text) override;
    bool question(const std::string& text, bool defaultYes = true) override;
    void busyOpen(const std::string& text) override;
    void busyText(const std::string& text) override;
    void busyClose() override;
    std::vector<std::string> chooseTables(const std::vector<std::string>& offered) override;
    int chooseFromList(const std::vector<std::string>& items, const std::string& title) override;
    void viewTable(int area) override;
    bool stopRequested() override;
    void blockInput(bool on) override;
    void pause(int milliseconds) override;
    void setTested(bool tested) override;
    void showField(ProfileField field, const std::string& text) override;
    void focusField(ProfileField field) override;
    void enableControl(MainControl control, bool on) override;
    std::optional<std::string> pickFile(const std::vector<FileFilter>& filters) override;
    void showErrorLog(const std::string& text) override;

    // Runs one action of a window. An error that breaks is shown in the
    // "Error.log" dialog and ends the program; the input block never
    // outlives the action.
    void guarded(const std::function<void()>& action);
    // Ends the program after an error: every table closed, every connection
    // ended, exit status `code`.
    virtual void endProgram(int code);

    // The main window the profile routines show their results in; its input
    // is discarded while a test or an export runs.
    void attachMainWindow(MainWindow* window);
    MainWindow* mainWindow() const;
    BusyWindow* busyWindow() const;
    InputGate& inputGate() { return *gate_; }

private:
    // The window message boxes and dialogs belong to: the active one, else the main window.
    QWidget* parentWindow() const;

    QPointer<MainWindow> main_;
    std::unique_ptr<InputGate> gate_;
    QPointer<BusyWindow> busy_;
    int guardDepth_ = 0;
};

}  // namespace pelorix::ui
