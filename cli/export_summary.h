// The summary of an export for scripts: one JSON object (pelorix export
// --json), with every table, the warnings, the repair pass's renames and the
// run's status. The README's section on the command line names its fields.
#pragma once

#include "app/export_run.h"

#include <string>

namespace pelorix {

// The summary of run `r`, which ended with exit status `exitStatus`;
// `stopped`: a stop signal ended it. Every text is UTF-8 (names and reasons
// are read as the terminal shows them), on one line.
std::string exportSummaryJson(const ExportRunResult& r, int exitStatus, bool stopped);

}  // namespace pelorix
