// The duplicate field-name repair: after an export, every table file in the
// folder "dbf" whose field names collide (a field name holds at most ten
// characters, so long column names that share their first ten characters come
// out equal) is rebuilt with numbered names for the colliding fields.
#pragma once

#include "base/value.h"

#include <string>
#include <vector>

namespace pelorix {

class Windows;

// A field the repair pass renamed: in table file `file` ("dbf\" + file
// name), the field at `position` (1 for the first) from `from` to `to`.
struct FieldRename {
    std::string file;
    int position = 0;
    std::string from;
    std::string to;
    bool operator==(const FieldRename&) const = default;
};

// True when some entry of `kept` begins with `name` (byte for byte, case
// respected; an entry shorter than the name never matches).
bool nameAlreadyPresent(const std::vector<std::string>& kept, const std::string& name);

// "CAMPO" + the position in three digits with leading zeros ("CAMPO002");
// positions above 999 get all their digits ("CAMPO1000").
std::string numberedFieldName(int position);

// Renames, in a structure array, every field whose name counts as already
// present among the names kept before it. Returns true when a name changed.
bool renameDuplicateFields(List& structure);

// The folder inside "dbf" that holds the work files of a rebuild; listings
// of "dbf\*.dbf" never show it, and no exported table can be named like it.
inline constexpr const char* kRepairWorkFolder = "dbf\\.rebuild";

// The repair pass over "dbf\*.dbf". Returns the table files examined, each as
// "dbf\" + file name, in listing order, without the settings table. Files that
// cannot be opened exclusively (held by another process, vanished, unreadable)
// are passed over with a line in "sqlerror.log". A rebuild is made aside and
// replaces the original only when complete, by replaceTablePair
// (table/table_replace.h): a memo file that the rebuilt table does not have
// goes with the original. A read or write error on one file
// (a damaged table, a full disk) never ends the pass: it is logged with the
// file's name, the work files are removed, the file goes to `failed` (when
// given) and the pass goes on with the next file.
// The rebuilds are made in `workFolder`, which must be a real directory inside
// "dbf" (it is made when missing; a link there fails every rebuild); the
// default folder is removed again when the pass leaves it empty.
// The fields of the files rebuilt go to `renames` (when given), in file order
// and field order.
std::vector<std::string> repairDuplicateFieldNames(Windows& w, std::vector<std::string>* failed = nullptr,
                                                   const std::string& workFolder = kRepairWorkFolder,
                                                   std::vector<FieldRename>* renames = nullptr);

}  // namespace pelorix
