// What the program knows of one server kind, kept in one place: each backend
// folder below sql/ defines the descriptor of its kind, and the connection
// factory (sql/connection_factory.h) lists them. The profile, the connection
// registry and the export read a kind's facts only from here.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace pelorix {

class SR_CONNECTION;

// The profile's values a connection string is made of; the password is
// given apart so that a string can also be made with it masked.
struct ConnectionValues {
    std::string_view host;
    std::string_view port;
    std::string_view database;
    std::string_view user;
    std::string_view password;
    std::string_view charset;
};

// One filter of the database-file picker: its name as shown and its pattern.
struct PickerFilter {
    std::string_view name;
    std::string_view pattern;
};

// The client library a backend loads when a connection of its kind is first
// attempted: the servers it speaks to as users know them, its file name and
// the Debian package that ships it.
struct ClientLibraryName {
    const char* servers = nullptr;
    const char* file = nullptr;
    const char* package = nullptr;
};

struct BackendDescriptor {
    // The kind as the profile names it ("MYSQL"); empty for a connection
    // type that is no kind of the profile.
    std::string_view kind;
    // The server's name in log lines ("MySQL").
    std::string_view name;
    // The connection type of SR_ADDCONNECTION: this code opens a second
    // (transaction) session, code + 50 one session, code + 100 a query-only
    // one.
    int connectionType = 0;
    // nSystemID of an open session of this kind.
    int systemId = 0;
    // The port the profile proposes for the kind.
    std::string_view defaultPort;
    // Whether the database is a file chosen with the picker, and its filters.
    bool filePicker = false;
    std::span<const PickerFilter> pickerFilters;
    // Whether the profile's character set applies, and the one it proposes.
    bool charsetField = false;
    std::string_view charsetDefault;
    // The connection string of the profile's values; null where the kind
    // has no connector.
    std::string (*connectionString)(const ConnectionValues&) = nullptr;
    // A new, unconnected connection object; null where this build has no
    // backend for the kind.
    std::unique_ptr<SR_CONNECTION> (*makeConnection)() = nullptr;
    // What an export does on the connection before its first table; null:
    // nothing.
    void (*beforeExport)(SR_CONNECTION&) = nullptr;
    // The client library of the backend; all null where the kind has none.
    ClientLibraryName clientLibrary;
};

}  // namespace pelorix
