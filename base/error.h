// The error record of the table and SQL layers and the installable handler
// that decides, for every raised error, whether the failed step is repeated
// (retry), the operation ends as documented (default) or unwinds (break).
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelorix {

enum class Severity { Warning = 1, Error = 2 };

struct ErrorRecord {
    Severity severity = Severity::Error;
    std::string subsystem;      // "DBFCDX", "DBCMD", "BASE", "SQL", ...
    int genCode = 0;            // general code
    std::string description;    // text of the general code, e.g. "Open error"
    int subCode = 0;
    std::string operation;      // file name or operation name
    int osCode = 0;             // operating-system error code, 0 if none
    bool canRetry = false;
    bool canDefault = false;
    int tries = 0;              // how many times this record was raised already
};

enum class ErrorAnswer { Retry, Default, Break };

using ErrorHandler = std::function<ErrorAnswer(const ErrorRecord&)>;

// Thrown when the handler answers break (or answers something the record does
// not allow). Carries the record so callers at the top can report it.
class ErrorBreak : public std::runtime_error {
public:
    explicit ErrorBreak(ErrorRecord rec);
    const ErrorRecord& record() const { return rec_; }

private:
    ErrorRecord rec_;
};

// Installs a handler for the calling thread and returns its previous one.
// Without a handler every error breaks; a new thread starts without one.
ErrorHandler setErrorHandler(ErrorHandler handler);
// A copy of the calling thread's handler, for a thread it starts to install.
ErrorHandler installedErrorHandler();

// Hands the record to the installed handler. Returns Retry or Default (only
// when the record allows them); throws ErrorBreak otherwise.
ErrorAnswer raiseError(ErrorRecord& rec);

// Installs a handler for the lifetime of the object and restores the old one.
class ScopedErrorHandler {
public:
    explicit ScopedErrorHandler(ErrorHandler h) : prev_(setErrorHandler(std::move(h))) {}
    ~ScopedErrorHandler() { setErrorHandler(std::move(prev_)); }
    ScopedErrorHandler(const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

private:
    ErrorHandler prev_;
};

// One line describing the record, e.g.
// "Error DBFCDX/1001  Open error: dbf\x.dbf (DOS Error 32: file in use by another process)".
std::string describe(const ErrorRecord& rec);

// Operating-system code of a name that is not a regular file (a directory, a
// FIFO, a device, a symbolic-link loop).
inline constexpr int kOsNotRegularFile = 1920;

// What an operating-system code of an error record means ("access denied",
// "not a regular file", ...); "operating-system error N" for codes without a
// text of their own.
std::string osErrorText(int code);

// The chain of calling routines of the calling thread, kept by RoutineScope
// objects on the stack so that logs can name where an error happened.
class RoutineScope {
public:
    explicit RoutineScope(const char* name);
    ~RoutineScope();
    RoutineScope(const RoutineScope&) = delete;
    RoutineScope& operator=(const RoutineScope&) = delete;
};

// Innermost routine first, e.g. {"DBUSEAREA", "MAIN"}.
std::vector<std::string> callChain();

}  // namespace pelorix
