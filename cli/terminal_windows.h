// The window interface on a terminal: messages and questions on the console,
// busy texts as one updating line on a terminal, cut to its width (one line
// each otherwise, and no row figures).
// Questions are asked only when standard input is a terminal; otherwise they
// get the answer "No", so scripts never hang on a question.
#pragma once

#include "app/windows.h"

#include <atomic>
#include <functional>
#include <iostream>
#include <string>

namespace pelorix {

class TerminalWindows : public Windows {
public:
    explicit TerminalWindows(bool quiet = false);
    ~TerminalWindows() override;

    void message(const std::string& text) override;
    bool question(const std::string& text, bool defaultYes = true) override;
    void busyOpen(const std::string& text) override;
    void busyText(const std::string& text) override;
    void busyClose() override;
    // On a terminal the busy line shows it; elsewhere (a log, a pipe)
    // nothing, so that every table there has at most its one plain line.
    void busyProgress(const std::string& text) override;
    std::vector<std::string> chooseTables(const std::vector<std::string>& offered) override;
    int chooseFromList(const std::vector<std::string>& items, const std::string& title) override;
    void viewTable(int area) override;
    bool stopRequested() override;
    void blockInput(bool on) override;
    void pause(int milliseconds) override;
    void setTested(bool tested) override;
    void showErrorLog(const std::string& text) override;

    // The tables named on the command line (or all of them), checked against
    // the catalog when the export asks for the selection: names are matched
    // without regard to case, and an unknown name is reported and chooses
    // nothing, so the run stops before anything is exported.
    void setTableRequest(std::vector<std::string> names, bool all) {
        requested_ = std::move(names);
        all_ = all;
    }
    // A stop signal (Ctrl-C or SIGTERM, see stop_signals.h) sets this; the
    // export stops after the current table.
    static std::atomic<bool>& interrupted();
    // Questions get "No" without asking (the export's final question on the
    // command line), except the stop question after Ctrl-C, which gets "Yes".
    void setNonInteractive() { interactive_ = false; }
    // Messages and questions go to standard error too, leaving standard
    // output to what a script reads (the export's JSON summary).
    void setMessagesOnStandardError() { talk_ = &std::cerr; }

private:
    void endBusyLine();

    bool quiet_;
    bool tty_;
    bool interactive_;
    bool busyLineOpen_ = false;
    std::vector<std::string> requested_;
    bool all_ = false;
    bool unknownTable_ = false;
    std::ostream* talk_ = &std::cout;  // where messages and questions go
};

}  // namespace pelorix
