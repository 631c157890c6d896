// fbclient's own handling of signals and of its shutdown, taken over by the
// program.
//
// What fbclient 3 does by itself: on the first attach (before it reaches the
// network) it installs handlers for SIGINT and SIGTERM, which call the
// handlers they replaced and wake a thread of the library's that then shuts
// the whole client down (fb_shutdown, reason fb_shutrsn_signal) while the
// program goes on using its attachments; at exit a handler of its own calls
// fb_shutdown again, racing that thread. A default disposition it replaced
// is not carried out: SIGTERM no longer ends the process.
//
// What the backend does instead:
//  - after every attach it puts back the dispositions the program had
//    (FbKeepSignals), so the program's handlers, or the default actions,
//    are the ones that run;
//  - it refuses, through fb_shutdown_callback, a shutdown that fbclient
//    starts for a signal (one that comes during the attach, while its
//    handlers are in);
//  - it registers fb_shutdown as the library's shutdown, which the program
//    runs once at its end, after its connections are closed
//    (shutDownClientLibraries); fbclient's exit handler then finds the
//    client shut down and returns.
#pragma once

#include <csignal>

namespace pelorix {

struct FbLibrary;

// How long fb_shutdown waits for the client's work to end.
inline constexpr unsigned kFbShutdownTimeoutMs = 5000;

// Called once, when the library has been loaded: the refusal of signal
// shutdowns and the registration of the shutdown.
void takeOverFbShutdown(const FbLibrary& f);

// Keeps the dispositions of SIGINT and SIGTERM over an attach: what the
// client installed is replaced by what was there before. A disposition that
// was set back to the default meanwhile stays: that is the program's own
// doing (a first stop signal does it, so that a second one ends the program).
class FbKeepSignals {
public:
    FbKeepSignals() noexcept;
    ~FbKeepSignals();
    FbKeepSignals(const FbKeepSignals&) = delete;
    FbKeepSignals& operator=(const FbKeepSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
    struct sigaction saved_[2]{};
};

}  // namespace pelorix
