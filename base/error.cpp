/*
 * Turns a raised error into a retry, a default or an exception. raiseError asks the calling
 * thread's handler and checks the answer against what the record permits; describe builds the text
 * ErrorBreak returns from what(). Handler and routine names are thread-local, so they need no
 * lock.
 */
#include "base/error.h"

#include <fmt/format.h>

namespace pelorix {

namespace {
// Each thread has its own handler and routine chain, as each has its own work
// areas and connections: a table exported on a worker thread answers its
// errors there and names its own routines.
ErrorHandler& installed() {
    thread_local ErrorHandler h;
    return h;
}
std::vector<const char*>& routineStack() {
    thread_local std::vector<const char*> s;
    return s;
}
}  // namespace

// The base class is initialised before rec_, so describe reads the record before it is moved from.
ErrorBreak::ErrorBreak(ErrorRecord rec) : std::runtime_error(describe(rec)), rec_(std::move(rec)) {}

ErrorHandler setErrorHandler(ErrorHandler handler) {
    ErrorHandler prev = std::move(installed());
    installed() = std::move(handler);
    return prev;
}

ErrorHandler installedErrorHandler() { return installed(); }

ErrorAnswer raiseError(ErrorRecord& rec) {
    ErrorAnswer a = ErrorAnswer::Break;
    if (installed()) a = installed()(rec);
    // Counted after the handler ran, so it sees 0 on the first raise; the count grows only if the
    // caller raises the same record again.
    ++rec.tries;
    if (a == ErrorAnswer::Retry && rec.canRetry) return a;
    if (a == ErrorAnswer::Default && rec.canDefault) return a;
    throw ErrorBreak(rec);
}

std::string describe(const ErrorRecord& rec) {
    std::string s = fmt::format("{} {}/{}  {}", rec.severity == Severity::Warning ? "Warning" : "Error",
                                rec.subsystem, rec.subCode, rec.description);
    if (!rec.operation.empty()) s += ": " + rec.operation;
    if (rec.osCode != 0) s += fmt::format(" (DOS Error {}: {})", rec.osCode, osErrorText(rec.osCode));
    return s;
}

std::string osErrorText(int code) {
    switch (code) {
        case 2: return "file not found";
        case 3: return "path not found";
        case 4: return "too many open files";
        case 5: return "access denied";
        case 32: return "file in use by another process";
        case 39: return "disk full";
        case kOsNotRegularFile: return "not a regular file";
        default: return fmt::format("operating-system error {}", code);
    }
}

// Only the pointer is kept, so the name must outlive the scope, as a string literal does.
RoutineScope::RoutineScope(const char* name) { routineStack().push_back(name); }
RoutineScope::~RoutineScope() { routineStack().pop_back(); }

std::vector<std::string> callChain() {
    const auto& s = routineStack();
    // Copies the names, so the result stays valid after the scopes end.
    return {s.rbegin(), s.rend()};
}

}  // namespace pelorix
