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
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pelorix {

// Resolves a system file name to a real path. Each component that exists
// under another case is replaced by the existing entry (the first one in
// directory order when several differ only in case); components that do not
// exist keep the case given. Relative names are relative to the current
// directory. An empty name resolves to the current directory.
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
// The current directory without drive and leading separator, "\"-separated:
// "home\me\work"; "" when the current directory is the root.
std::string currentDirectory();
// Turns a real path into the system's form "C:\dir\file".
std::string systemName(const std::filesystem::path& p);

}  // namespace pelorix
