// The one error kind the SQL access layer raises: generic code 99, severity
// error, retry allowed, default not. The description is the message followed
// by " - RollBack executed."; before raising, the text is appended to
// "sqlerror.log". Raising never returns: whatever the installed handler
// answers, the error leaves as ErrorBreak.
#pragma once

#include "base/error.h"

#include <string>
#include <string_view>

namespace pelorix {

inline constexpr int kSqlErrorGenCode = 99;

// The error record for `message` raised by `subsystem` in `operation`.
ErrorRecord sqlErrorRecord(std::string_view subsystem, std::string_view operation, std::string_view message);

// Hands the record to the installed handler and throws ErrorBreak.
[[noreturn]] void raiseSqlError(ErrorRecord rec);

// The call chain of the routines active above the caller, innermost first:
// for each one CR LF + name + five blanks + "Linha : " + line (the line is not
// tracked here and written as 0).
std::string callChainText();

// Logs the trimmed message (dated line in "sqlerror.log") and raises the SQL
// error with subsystem "SQLKIT".
[[noreturn]] void SR_RUNTIMEERR(std::string_view operation = "SQLKIT", std::string_view message = "RunTimeError");

// Numbers in error texts are written right-aligned in ten positions.
std::string tenWide(long long n);

// Scoped: while alive, every raised error breaks out as ErrorBreak without
// reaching the application's handler (whose answer to an unknown error is to
// end the program). Used around steps whose failure the SQL layer reports to
// its caller as a result.
class BreakOnError {
public:
    BreakOnError();
    explicit BreakOnError(ErrorHandler inner);
    BreakOnError(const BreakOnError&) = delete;
    BreakOnError& operator=(const BreakOnError&) = delete;

private:
    ScopedErrorHandler scope_;
};

}  // namespace pelorix
