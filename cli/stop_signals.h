// Ctrl-C (SIGINT) and SIGTERM while a command talks to a server, both taken
// the same way. The first asks the command to stop
// (TerminalWindows::interrupted(): the export stops after the table it is
// writing) and puts the default actions back, so that a second one ends the
// program at once. A first signal while a client library is connecting ends
// the program there, since no client library can abandon a connect part way
// and nothing has been written yet: it says that the command was stopped
// and exits with kStoppedStatus.
#pragma once

#include <csignal>
#include <string>

namespace pelorix {

inline constexpr int kStoppedStatus = 2;

class StopSignals {
public:
    // Installs the handlers. `stoppedText` is what the command says when a
    // signal stopped it ("exportação interrompida pelo usuário"); `busyLine`
    // tells that a busy line may be open on the terminal, to be ended first.
    StopSignals(const std::string& stoppedText, bool busyLine);
    // Restores the dispositions found.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A stop signal came since the handlers were installed.
    static bool received();
    // The stopped text as the command prints it at its end, on standard error.
    std::string stoppedLine() const;

private:
    std::string text_;
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

}  // namespace pelorix
