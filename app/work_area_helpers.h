// Small steps on work areas that several of the application's routines share.
#pragma once

#include <string>

namespace pelorix {

// Closes the work area with that alias, if one is open.
void closeAlias(const char* alias);

// Opens a table exclusively in a new work area with the table layer's errors
// answered quietly (default where allowed): for the passes that must go on
// when a file is held by another process, vanished or is not a table. `why`
// receives the error's description when the open failed.
bool openTableQuietly(const std::string& name, const char* alias, bool readOnly, std::string& why);

}  // namespace pelorix
