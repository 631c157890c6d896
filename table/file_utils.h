// File utilities of the table layer: copying, deleting, testing and listing
// files, creating and testing directories, and the current drive and
// directory.
//
// Every name is a system file name (see base/file_names.h): "\" or "/"
// separate directories, a drive prefix is optional, existing directories are
// found without regard to case. The last component of a pattern is matched
// here against the directory's entries: "*" stands for any run of
// characters, "?" for exactly one, ASCII letters match without regard to
// case, and a pattern ending in ".*" also matches names without a dot, so
// that "*.*" lists every file.
//
// How the Windows file attributes are read on POSIX:
//   R  the owner has no write permission;
//   H  the name starts with "." (the POSIX convention for hidden files);
//   S  the entry is neither a regular file nor a directory (device, FIFO,
//      socket, dangling link): such entries are no ordinary files and are
//      listed only on request, like Windows system files;
//   V  never: there are no volume labels;
//   D  a directory;
//   A  every regular file (POSIX keeps no archive bit; a file that exists
//      counts as one not yet backed up).
// Symbolic links are followed. The creation time of a file cannot be set on
// Linux: a copy gets the source's access and modification times only.
//
// Only `__COPYFILE` raises errors; the other utilities answer through their
// results.
#pragma once

#include "base/value.h"

#include <string>

namespace pelorix {

inline constexpr size_t kCopyChunkSize = 8192;

// Copies `source` to `destination` (created, or truncated when it exists) in
// chunks of kCopyChunkSize bytes, then gives the copy the source's access and
// modification times and permission bits (rwx for owner, group and others;
// set-id and sticky bits are not carried over). Returns false on failure and
// no value on success.
//
// Errors (subsystem "BASE"): names that are not text raise "Argument error"
// 2010 (neither retry nor default); a source that cannot be opened raises
// "Open error" 2012, a destination that cannot be created "Create error"
// 2012, a short write "Write error" 2016 (all three with retry and default).
// Retry repeats the failed step; after a default answer to a short write the
// copy goes on with the next chunk and the result is false. A source that
// cannot be read to its end gives false: a copy is never reported complete
// when it is not.
Value __COPYFILE(const Value& source, const Value& destination);

// Deletes the named file: 0 on success, -1 otherwise (no such file, a
// directory, an argument that is not text, or a file that a work area of
// this system holds open, like Windows refuses to delete an open file).
int FERASE(const Value& name);

// True when at least one file matches the name or pattern. Directories do not
// count; an empty name, or one ending in a separator, gives false.
// Inside namespace pelorix this name hides the C library's FILE type: code
// there that needs the type writes std::FILE.
bool FILE(const std::string& name);

// One entry {system name (see base/file_names.h), size, date of last modification (local),
// "hh:mm:ss", attribute letters} per match, in directory order. An empty
// pattern means "*.*", one ending in a separator gets "*.*" appended.
// Without attribute letters only ordinary files are listed; "H" adds hidden
// entries, "S" system entries, "D" directories ("." and ".." are never
// listed), "V" the volume label (there is none). Directories report size 0.
List DIRECTORY(const std::string& pattern = {}, const std::string& attributes = {});

// Creates one directory level. 0 on success, -1 when the argument is not
// text, otherwise a Windows error code: 183 the name exists already,
// 3 the parent directory is missing, 5 access denied (others: see
// os::osErrorCode).
int MAKEDIR(const Value& name);

// True when the name, without trailing "\", "/" and ":" characters, is 1 to
// 263 characters long and names an existing directory.
bool ISDIRECTORY(const std::string& name);

// The drive letter of the current directory, upper case ("C").
std::string CURDRIVE();

// The current directory without drive prefix and without leading or trailing
// separator, "\"-separated; empty at the root. Every drive letter stands for
// the one file-system root, so the drive argument does not change the result.
std::string CURDIR(const std::string& drive = {});

// Makes the named directory current. 0 on success, -1 when the argument is
// not text, otherwise a Windows error code (2 no such directory, 3 a
// component is not a directory, 5 access denied).
int DIRCHANGE(const Value& name);

}  // namespace pelorix
