#include "cli/stop_signals.h"

#include "app/terminal_text.h"
#include "cli/terminal_windows.h"
#include "sql/client_lifetime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace pelorix {

namespace {

std::atomic<bool> stopReceived{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// What the handler writes when it ends a connect: prepared beforehand, as a
// handler may only write bytes.
char connectStoppedLine[512];
size_t connectStoppedLength = 0;

void onStopSignal(int sig) {
    if (connectUnderWay()) {
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, connectStoppedLine, connectStoppedLength);
        ::_exit(kStoppedStatus);
    }
    const int savedErrno = errno;
    // A second signal ends the program. It may come on another thread while
    // the first one's handler still runs there, before the dispositions are
    // back to the default: the flag, not the disposition, tells them apart.
    if (stopReceived.exchange(true)) {
        std::signal(sig, SIG_DFL);
        ::raise(sig);
    }
    TerminalWindows::interrupted().store(true);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals(const std::string& stoppedText, bool busyLine) : text_(stoppedText) {
    const std::string line = (busyLine ? "\n" : "") + stoppedLine();
    connectStoppedLength = std::min(line.size(), sizeof connectStoppedLine);
    std::memcpy(connectStoppedLine, line.data(), connectStoppedLength);
    TerminalWindows::interrupted();  // made before a handler can reach it
    struct sigaction a {};
    a.sa_handler = onStopSignal;
    sigemptyset(&a.sa_mask);
    sigaddset(&a.sa_mask, SIGINT);
    sigaddset(&a.sa_mask, SIGTERM);
    a.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &a, &oldInt_);
    ::sigaction(SIGTERM, &a, &oldTerm_);
}

StopSignals::~StopSignals() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
}

bool StopSignals::received() { return stopReceived.load(); }

std::string StopSignals::stoppedLine() const { return "pelorix: " + escapeControls(text_) + "\n"; }

}  // namespace pelorix
