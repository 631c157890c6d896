// Appending the records of another table to the table of the current work
// area ("APPEND FROM").
#pragma once

#include "base/value.h"

#include <optional>
#include <string>

namespace pelorix {

// Appends every record of the table `sourceFile` (".dbf" added when the name
// has no extension) to the table of the current work area, deleted records
// included, and returns true on success.
//
// Fields are paired by name: with an empty `fieldNames` each source field
// goes to the first destination field of the same name that no earlier
// source field took; otherwise only the listed names that exist on both
// sides are copied. Without any pair nothing is appended and the result is
// false. When both tables have the same fields (names, types, lengths,
// decimals, flags, in the same order) and the source has no memo fields,
// whole records are copied byte for byte, deletion mark included; otherwise
// values go field by field with the conversions of a field assignment (text
// cut to the field, memo values carried into the destination's memo file).
// A source record that is deleted gives a deleted destination record.
//
// A field conversion error ("Data type error", "Data width error") answered
// with default leaves the field as the assignment left it and the copy goes
// on. Any other failure after a record was appended marks that record
// deleted and ends the copy with false; an error that unwinds (break) marks
// it deleted too.
//
// The source is opened in the lowest free work area, shared and read-only,
// under an alias of its own that no other work area uses (so a source whose
// file name is no valid alias, or whose name is the alias of an open table,
// can still be read); an open failure raises the open error and gives false.
// Only the records that exist when the copy starts are visited, so appending
// a table to itself (opened shared) ends. Afterwards the source is closed
// and the work area that was current is selected again. The last appended
// record is written when the destination is next moved, committed or closed.
//
// Errors: no table in the current work area raises "Workarea not in use"
// (DBCMD 35/2001, "APPEND FROM"); a driver other than "DBFCDX" raises
// "Argument error" (DBCMD 1/1005, "APPEND FROM").
//
// The for-, while-, next-, record- and rest-scope, the delimiter, code page
// and connection arguments of the command are not supported.
bool __DBAPP(const Value& sourceFile, const List& fieldNames = {}, std::optional<std::string> driver = {});

}  // namespace pelorix
