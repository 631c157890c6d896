// Connection strings: "KEY=value;KEY=value;...". A value may be enclosed in
// braces, "KEY={value}", with every "}" inside doubled; such a value is taken
// exactly, whatever ";", "=", quotes or blanks it holds. The application
// builds its strings that way ("MySQL={host};UID={user};PWD={secret};...").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelorix {

struct ConnectionParams {
    std::string user;        // UID, UIID, USR (appended)
    std::string password;    // PWD (appended)
    std::string dsn;         // DSN (appended)
    std::string dbs;         // DBS (appended)
    std::string host;        // HST, OCI, MYSQL, PGS, SERVER (appended)
    std::string drv;         // DRV, DRIVER (appended)
    std::string dtb;         // DTB, FB, FIREBIRD, IB, TNS, DATABASE (appended)
    std::string netLibrary;  // NETWORK, LIBRARY, NETLIBRARY
    std::optional<long long> port;          // PRT; empty value gives 0
    std::optional<std::string> charSet;     // CHARSET
    std::optional<long long> autoCommit;    // AUTOCOMMIT
    std::optional<std::string> owner;       // OWNER, ends with "." when not empty
    bool cluster = false;                   // CLUSTER
    std::string tablespaceData, tablespaceIndex, tablespaceLob;
};

// Splits at every ";" (items of blanks are skipped) and each item at "=":
// the key is trimmed and upper-cased, the value kept exactly as written (a
// part after a second "=" is dropped; an item without "=" has the value "").
// A value that starts with "{" right after the "=" runs to the matching "}"
// instead, "}}" standing for "}"; an unclosed brace runs to the end.
// Keys given twice append their values where noted above; other keys keep the
// last value; unknown keys are ignored.
ConnectionParams parseConnectionString(std::string_view text);

// "{value}" with every "}" doubled: the value as one braced connection value.
std::string braceValue(std::string_view value);
// "KEY={value}".
std::string connectionItem(std::string_view key, std::string_view value);
// The string of a server reached by host and port:
// "HOSTKEY={host};UID={user};PWD={password};DTB={database};PRT={port}".
std::string hostConnectionString(std::string_view hostKey, std::string_view host, std::string_view user,
                                 std::string_view password, std::string_view database, std::string_view port);

// True when `value` is not empty and its upper-case form occurs in "Y,S,TRUE"
// ("Y", "S", "T", "TRUE", "Y,S" ...).
bool isYesText(std::string_view value);

}  // namespace pelorix
