// Maps the system's Windows-style file names onto the real file system.
//
// Inside the system a file name looks like "dbf\PELORIX.DBF", "C:\tmp\x.dbf"
// or "x.dbf": "\" or "/" separate directories, a drive prefix "X:" is
// optional, and names match existing files without regard to case.
//
// Drive mapping on POSIX: there is one drive, "C", standing for the root "/".
// Any drive letter given in a name is accepted and also stands for "/", so
// that CURDRIVE() + ":\" + CURDIR() ("C:\home\me\work") names the current
// directory again. A drive given without a following separator ("C:x.dbf") is
// relative to the current directory.
//
// Names on disk: inside the system names are in code page 1252; on the file
// system each component is stored in UTF-8, so that a shell shows
// "tabelão.dbf" (ASCII names are the same bytes either way). A name found on
// disk maps back to the code page when it is UTF-8 made of characters the
// code page has. Any other name (one an older version wrote in code page 1252
// bytes, or one with characters the code page lacks) keeps its bytes as its
// system name, and that name finds it again: it is listed and opened like
// every other file. As with names that differ only in case, when two entries
// have the same system name the one named in UTF-8 wins.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pelorix {

// The name on disk of one component of a system name: its UTF-8 form.
std::string realFileName(std::string_view systemComponent);
// The system name of one component found on disk (see above).
std::string systemFileName(std::string_view realComponent);
// A path as a user types it in a shell ("dbf/tabelão.dbf", relative or
// absolute) as a system name: every component mapped by systemFileName,
// separators and the rest kept as given.
std::string systemPath(std::string_view realPath);

// Resolves a system file name to a real path. Each component is looked for
// under its name on disk (realFileName), then under the bytes given (a real
// name passed as it is), then among the entries whose system names equal it
// without regard to case (the first one in directory order when several do);
// a component found nowhere gets its name on disk, in the case given.
// Relative names are relative to the current directory. An empty name
// resolves to the current directory.
std::filesystem::path resolvePath(std::string_view name);

// The part after the last separator (or drive colon).
std::string baseName(std::string_view name);
// The name without its last extension; "" extension kept out. "a\b.c" -> "a\b".
std::string stripExtension(std::string_view name);
// The extension including its dot, "" if there is none.
std::string extensionOf(std::string_view name);
// The name with `ext` (".dbf") appended when the base name has no extension.
std::string withDefaultExtension(std::string_view name, std::string_view ext);
// Replaces the extension (or appends one): ("dbf\x.dbf", ".fpt") -> "dbf\x.fpt".
std::string withExtension(std::string_view name, std::string_view ext);

// "C" on POSIX.
std::string currentDrive();
// The current directory without drive and leading separator, "\"-separated,
// its components as system names: "home\me\work"; "" when the current
// directory is the root.
std::string currentDirectory();
// Turns a real path into the system's form "C:\dir\file" (components as
// system names).
std::string systemName(const std::filesystem::path& p);

}  // namespace pelorix
