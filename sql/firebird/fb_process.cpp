/*
 * Puts the client's shutdown under the program's control and undoes its signal handlers.
 * takeOverFbShutdown sets the refusing callback and registers the final shutdown. FbKeepSignals
 * works by scope, reading the dispositions when made and comparing them when destroyed, so its
 * lifetime has to enclose the attach.
 */
#include "sql/firebird/fb_process.h"

#include "sql/client_lifetime.h"
#include "sql/firebird/fb_client.h"
#include "sql/firebird/fb_library.h"
#include "sql/log_file.h"

#include <fmt/format.h>

namespace pelorix {

namespace {

// fbclient asks before it shuts down (fb_shut_confirmation); a non-zero
// answer refuses. Only the shutdown it starts for a signal is refused.
int refuseSignalShutdown(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }

void shutDownFbClient() {
    if (fb().fb_shutdown(kFbShutdownTimeoutMs, fb_shutrsn_app_stopped) != 0)
        SR_CLIENTLOG(kFirebirdLog, fmt::format("FireBird Error: the client library did not shut down within {} ms\n",
                                               kFbShutdownTimeoutMs));
}

// SA_SIGINFO tells which of the two handler members is in use, so only that one is read.
const void* handlerAddress(const struct sigaction& a) {
    return (a.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<const void*>(a.sa_sigaction)
                                          : reinterpret_cast<const void*>(a.sa_handler);
}

}  // namespace

void takeOverFbShutdown(const FbLibrary& f) {
    ISC_STATUS_ARRAY st{};
    if (f.fb_shutdown_callback(st, refuseSignalShutdown, fb_shut_confirmation, nullptr) != 0)
        SR_CLIENTLOG(kFirebirdLog, fmt::format("FireBird Error: the shutdown callback was not accepted: {} - code: {}\n",
                                               firebirdStatusText(st), static_cast<long>(st[1])));
    // Registered even when the callback was not accepted, as the final shutdown does not depend on
    // it.
    registerClientShutdown(shutDownFbClient);
}

FbKeepSignals::FbKeepSignals() noexcept {
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], nullptr, &saved_[i]);
}

FbKeepSignals::~FbKeepSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction now {};
        ::sigaction(kSignals[i], nullptr, &now);
        const bool setBackToDefault = (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL;
        // With handler H saved and another one found now, H goes back; with H still in place, or
        // the default found, nothing changes. Flags and mask take no part in the comparison but
        // are restored with the handler.
        if (!setBackToDefault && handlerAddress(now) != handlerAddress(saved_[i]))
            ::sigaction(kSignals[i], &saved_[i], nullptr);
    }
}

}  // namespace pelorix
