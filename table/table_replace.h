// Replacing a table pair: a finished table (its ".dbf" and, when it has
// memo fields, its ".fpt") takes the place of the table under another name,
// without a moment in which that name shows a table beside a memo file that
// is not its own.
#pragma once

#include <string>

namespace pelorix {

// Moves the finished table `newBase` + ".dbf" (with `newBase` + ".fpt" when
// that exists) to `finalBase`, replacing the table there (`finalBase` + ".dbf"
// and ".fpt", each when it exists). The names are system file names
// (base/file_names.h); both tables lie on one file system. While the move
// goes on, the old files wait beside the new ones as `newBase` + ".old.dbf" /
// ".old.fpt"; they are removed once the new pair is in place. The new table's
// ".cpg" takes the old one's place (an old one without a new one goes).
//
// Under `finalBase` there is at every moment the old pair, the new pair, or
// no table at all, whichever step fails and wherever the process ends (the
// order and why: table_replace.cpp). True when the new pair is in place.
// Otherwise false with the reason in `why`, and the old pair put back; only
// when putting back fails too is no table left under the name, the old files
// staying aside.
//
// Every move goes through os::sys().rename (table/os_file.h), so that tests
// can make any step fail or end the process there.
bool replaceTablePair(const std::string& newBase, const std::string& finalBase, std::string& why);

}  // namespace pelorix
