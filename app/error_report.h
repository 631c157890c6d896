// The application's error handler. It answers three kinds of error quietly:
// a division by zero yields 0, an open refused because another process holds
// the file and an append that cannot get its lock simply fail and set the
// network-error flag. Every other error is written to "Error.log" in the
// directory that was current at start-up and breaks: the caller at the top
// shows it (desktop dialog, or stderr on the command line) and ends the
// program.
#pragma once

#include "base/error.h"

#include <filesystem>
#include <string>

namespace pelorix {

// Installs the handler; `startDirectory` is where Error.log is written.
void installApplicationErrorHandler(const std::filesystem::path& startDirectory);

// What the handler does with one record; exposed for tests.
ErrorAnswer applicationErrorAnswer(const ErrorRecord& rec, const std::filesystem::path& startDirectory);

// The text last written to Error.log by this process (empty before the
// first): what the error dialog shows before the program ends.
std::string lastErrorReport();

// The text written to Error.log for a record: description, call chain, date and time.
std::string errorLogText(const ErrorRecord& rec);

}  // namespace pelorix
