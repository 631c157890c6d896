/*
 * Builds the SQL layer's error record, logs the message and raises the error. SR_RUNTIMEERR runs
 * the whole path, ending in raiseSqlError, which lets the handler act and then throws.
 * BreakOnError replaces the handler for a scope.
 */
#include "sql/runtime_error.h"

#include "base/value.h"
#include "sql/log_file.h"

#include <fmt/format.h>

namespace pelorix {

ErrorRecord sqlErrorRecord(std::string_view subsystem, std::string_view operation, std::string_view message) {
    ErrorRecord rec;
    rec.severity = Severity::Error;
    rec.subsystem = std::string(subsystem);
    rec.genCode = kSqlErrorGenCode;
    rec.description = maskSecrets(std::string(message) + " - RollBack executed.");
    rec.subCode = 0;
    rec.operation = std::string(operation);
    rec.osCode = 0;
    rec.canRetry = true;
    rec.canDefault = false;
    return rec;
}

void raiseSqlError(ErrorRecord rec) {
    raiseError(rec);
    // A retry answer cannot repeat anything here: the error still ends the operation.
    throw ErrorBreak(rec);
}

std::string callChainText() {
    std::string s;
    std::vector<std::string> chain = callChain();
    size_t levels = 0;
    for (const std::string& name : chain) {
        // Unnamed levels count towards the limit too, because the counter advances before the
        // empty check: 69 levels are looked at, though fewer may be written.
        if (levels++ >= 69) break;
        if (name.empty()) continue;
        s += "\r\n" + name + "     Linha : 0";
    }
    return s;
}

void SR_RUNTIMEERR(std::string_view operation, std::string_view message) {
    std::string text = trim(message);
    ErrorRecord rec = sqlErrorRecord("SQLKIT", operation, text);
    // Logged before raising, since nothing after raiseSqlError runs.
    SR_MSGLOGFILE({Value(text)});
    raiseSqlError(std::move(rec));
}

// 4 becomes nine blanks and "4"; a number longer than ten characters is written whole.
std::string tenWide(long long n) { return fmt::format("{:>10}", n); }

BreakOnError::BreakOnError() : scope_([](const ErrorRecord&) { return ErrorAnswer::Break; }) {}
BreakOnError::BreakOnError(ErrorHandler inner) : scope_(std::move(inner)) {}

}  // namespace pelorix
