/*
 * Answers the program's window calls on a terminal, or in a script or log. Busy texts go to
 * standard error, and busyLineOpen_ records that the cursor still stands on such a line, so
 * messages, questions and errors call endBusyLine before they print. The stop flag is shared by
 * all instances: stopRequested only reads it, while question clears it. An unknown name in
 * chooseTables silences the next message.
 */
#include "cli/terminal_windows.h"

#include "app/table_selection.h"
#include "app/terminal_text.h"
#include "base/value.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pelorix {

// The busy line depends on standard error and the questions on standard input, so with piped input
// the line can still update in place.
TerminalWindows::TerminalWindows(bool quiet)
    : quiet_(quiet), tty_(::isatty(STDERR_FILENO) != 0), interactive_(::isatty(STDIN_FILENO) != 0) {}

TerminalWindows::~TerminalWindows() { endBusyLine(); }

std::atomic<bool>& TerminalWindows::interrupted() {
    static std::atomic<bool> flag{false};
    return flag;
}

void TerminalWindows::endBusyLine() {
    if (busyLineOpen_) {
        std::cerr << "\n";
        busyLineOpen_ = false;
    }
}

void TerminalWindows::message(const std::string& text) {
    endBusyLine();
    // After an unknown table name nothing was chosen; the run's "no table"
    // message would only repeat that less exactly.
    if (unknownTable_) {
        unknownTable_ = false;
        return;
    }
    *talk_ << escapeControls(text) << std::endl;
}

// A pending stop is answered yes before interactive_ is looked at, so this works without a
// terminal too; clearing the flag makes the next question an ordinary one.
bool TerminalWindows::question(const std::string& text, bool defaultYes) {
    endBusyLine();
    // Ctrl-C asked to stop: the question that follows is the stop question.
    if (interrupted().exchange(false)) return true;
    if (!interactive_) {
        if (!quiet_) *talk_ << escapeControls(text) << " Não" << std::endl;
        return false;
    }
    *talk_ << escapeControls(text) << (defaultYes ? " [S/n] " : " [s/N] ") << std::flush;
    std::string answer;
    // End of input counts as no, even where an empty line would take the default.
    if (!std::getline(std::cin, answer)) return false;
    if (answer.empty()) return defaultYes;
    const char c = answer[0];
    return c == 's' || c == 'S' || c == 'y' || c == 'Y';
}

void TerminalWindows::busyOpen(const std::string& text) { busyText(text); }

namespace {

// The columns of the terminal on standard error; 0 when it does not say.
size_t terminalColumns() {
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

// The text cut to fewer characters than the terminal has columns: a line
// that wrapped could no longer be rewritten in place. Characters are counted
// as UTF-8 lead bytes (one column each).
std::string fittedToTerminal(std::string text) {
    const size_t columns = terminalColumns();
    // An unknown width (0) leaves the text whole, and so does a single column, where the cut would
    // leave nothing.
    if (columns < 2) return text;
    size_t shown = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        // With 80 columns the cut falls where the 80th character starts, leaving 79 whole ones.
        if (++shown == columns) {
            text.resize(at);
            break;
        }
    }
    return text;
}

}  // namespace

void TerminalWindows::busyProgress(const std::string& text) {
    if (tty_) busyText(text);
}

void TerminalWindows::busyText(const std::string& text) {
    if (quiet_) return;
    if (tty_) {
        // Escaping comes before the cut, so that the width is measured on what is shown; the
        // return and erase sequence stays outside, as it must reach the terminal unescaped.
        std::cerr << "\r\033[K" << fittedToTerminal(escapeControls(text)) << std::flush;
        busyLineOpen_ = true;
    } else {
        std::cerr << escapeControls(text) << "\n";
    }
}

void TerminalWindows::busyClose() { endBusyLine(); }

std::vector<std::string> TerminalWindows::chooseTables(const std::vector<std::string>& offered) {
    std::vector<std::string> chosen;
    // A table named twice is taken once, at its first place.
    auto add = [&chosen](const std::string& lower) {
        if (std::find(chosen.begin(), chosen.end(), lower) == chosen.end()) chosen.push_back(lower);
    };
    if (all_) {
        for (const std::string& t : offered) add(chosenTableName(t));
        return chosen;
    }
    for (const std::string& n : requested_) {
        const std::string lower = typedTableName(n);
        bool found = false;
        for (const std::string& t : offered) found = found || chosenTableName(t) == lower;
        if (!found) {
            endBusyLine();
            std::cerr << "pelorix: tabela desconhecida: " << escapeControls(n) << "\n";
            unknownTable_ = true;
            // Names already matched are dropped too: the choice is all or nothing.
            return {};
        }
        add(lower);
    }
    return chosen;
}

int TerminalWindows::chooseFromList(const std::vector<std::string>&, const std::string&) { return 0; }

void TerminalWindows::viewTable(int) {}

bool TerminalWindows::stopRequested() { return interrupted().load(); }

void TerminalWindows::blockInput(bool) {}

void TerminalWindows::pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TerminalWindows::setTested(bool) {}

void TerminalWindows::showErrorLog(const std::string& text) {
    endBusyLine();
    std::cerr << text << std::flush;
}

}  // namespace pelorix
