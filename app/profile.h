// The connection profile: the seven values the application's routines share,
// the kind list and what each kind means for port, charset and connection.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pelorix {

struct Profile {
    std::string VTIPO_SQL = "FIREBIRD";
    std::string VHOST;
    std::string VPORTA;
    std::string VDATABASE;
    std::string VUSUARIO;
    std::string VSENHA;
    std::string VCHARSET;
};

// The input fields of the profile (each bound to one value of Profile).
enum class ProfileField { Host, Database, User, Password, Kind, Port, Charset };

inline constexpr std::array<std::string_view, 4> kKindList = {"FIREBIRD", "MYSQL", "ORACLE",
                                                              "POSTGRESQL"};

struct KindDefaults {
    std::string_view kind;
    std::string_view port;
    bool filePicker;
    bool charsetEnabled;
    std::string_view charset;   // set for FIREBIRD only
    int connectionType;         // 0: no connector
};

// The row for `kind`: the first of MYSQL, POSTGRESQL, FIREBIRD, ORACLE that
// `kind` begins with; nullopt when none matches.
std::optional<KindDefaults> kindDefaults(std::string_view kind);

// ATUALIZA_PORTA without the window: applies the kind's default port and,
// for FIREBIRD, the charset "ISO8859_1" to the profile. Returns the row used.
std::optional<KindDefaults> ATUALIZA_PORTA(Profile& p);

// The connection string of the profile's kind, every value braced
// ("MySQL={host};UID={user};PWD={pw};DTB={db};PRT={port}", a "}" in a value
// doubled); empty for a kind without connector. `password` is given separately so that
// a profile can be shown or logged without it.
std::string connectionString(const Profile& p);
// The same with the password replaced by "********", for display and logs.
std::string maskedConnectionString(const Profile& p);

}  // namespace pelorix
