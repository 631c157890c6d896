// Small steps on work areas that several of the application's routines share.
#pragma once

#include <functional>
#include <string>

namespace pelorix {

// Closes the work area with that alias, if one is open.
void closeAlias(const char* alias);

// Opens a table exclusively in a new work area with the table layer's errors
// answered quietly (default where allowed): for the passes that must go on
// when a file is held by another process, vanished or is not a table. `why`
// receives the error's description when the open failed.
bool openTableQuietly(const std::string& name, const char* alias, bool readOnly, std::string& why);

// Runs `command` and closes every work area afterwards, also when the command
// ends through an error record: pending record writes reach their files
// before the error goes on to the caller. When closing after an error fails
// as well, the first error is the one passed on.
int runThenCloseAll(const std::function<int()>& command);

}  // namespace pelorix
