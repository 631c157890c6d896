/*
 * Turns an error record into an answer: Default lets the failed operation go on quietly, while
 * Break follows once the report is appended to the log and kept for the thread that raised it.
 */
#include "app/error_report.h"

#include "base/day_number.h"
#include "table/os_file.h"
#include "table/table_ops.h"

#include <fmt/format.h>

#include <fstream>

namespace pelorix {

namespace {
constexpr int kZeroDivisor = 5;
constexpr int kOpenError = 21;
constexpr int kAppendLockFailed = 40;

std::string& lastReport() {
    thread_local std::string text;  // the report of the thread whose error it was
    return text;
}
}  // namespace

std::string errorLogText(const ErrorRecord& rec) {
    int32_t day = 0, millis = 0;
    nowLocal(day, millis);
    const CalendarDate c = calendarFromDay(day);
    // Whole seconds since midnight; 3,661,900 ms gives 3661, printed as 01:01:01.
    const int secs = millis / 1000;
    std::string text = fmt::format("Date: {:02}/{:02}/{:04}  Time: {:02}:{:02}:{:02}\n", c.month, c.day, c.year,
                                   secs / 3600, secs / 60 % 60, secs % 60);
    text += describe(rec) + "\n";
    for (const std::string& routine : callChain()) text += "Called from " + routine + "\n";
    return text;
}

std::string lastErrorReport() { return lastReport(); }

ErrorAnswer applicationErrorAnswer(const ErrorRecord& rec, const std::filesystem::path& startDirectory) {
    if (rec.genCode == kZeroDivisor && rec.canDefault) return ErrorAnswer::Default;
    // An open that fails with another system code is logged and breaks.
    const bool sharingViolation = rec.genCode == kOpenError && rec.osCode == os::kSharingViolation;
    if ((sharingViolation || rec.genCode == kAppendLockFailed) && rec.canDefault) {
        // Without this flag the caller could not tell the defaulted operation from a successful
        // one.
        NETERR(true);
        return ErrorAnswer::Default;
    }
    // Binary mode keeps "\n" untranslated. If the file cannot be opened, the writes do nothing,
    // yet lastErrorReport() still has the text.
    std::ofstream log(startDirectory / "Error.log", std::ios::app | std::ios::binary);
    lastReport() = errorLogText(rec);
    log << lastReport() << "\n";
    return ErrorAnswer::Break;
}

void installApplicationErrorHandler(const std::filesystem::path& startDirectory) {
    // The path is captured by value because the handler outlives this call.
    setErrorHandler([startDirectory](const ErrorRecord& rec) { return applicationErrorAnswer(rec, startDirectory); });
}

}  // namespace pelorix
