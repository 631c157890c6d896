// The connection profile: the seven values the application's routines share,
// the kind list and what each kind means for port, charset and connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The kinds the profile offers, in alphabetical order: those of the SQL
// access layer's server kinds that the profile names (FIREBIRD, MYSQL,
// ORACLE, POSTGRESQL).
const std::vector<std::string_view>& kindList();
// The kind list as a sentence: "FIREBIRD, MYSQL, ORACLE" + lastSeparator +
// "POSTGRESQL".
std::string kindListText(std::string_view lastSeparator);

struct KindDefaults {
    std::string_view kind;
    std::string_view port;
    bool filePicker;
    bool charsetEnabled;
    std::string_view charset;   // the charset proposed where the charset field applies
    int connectionType;         // 0: no connector
};

// The row for `kind`: the kind whose text `kind` begins with; nullopt when
// none matches.
std::optional<KindDefaults> kindDefaults(std::string_view kind);

// ATUALIZA_PORTA without the window: applies the kind's default port and,
// where the charset field applies (FIREBIRD), its charset ("ISO8859_1") to
// the profile. Returns the row used.
std::optional<KindDefaults> ATUALIZA_PORTA(Profile& p);

// The connection string of the profile's kind, every value braced
// ("MySQL={host};UID={user};PWD={pw};DTB={db};PRT={port}", a "}" in a value
// doubled); empty for a kind without connector. `password` is given separately so that
// a profile can be shown or logged without it.
std::string connectionString(const Profile& p);
// The same with the password replaced by "********", for display and logs.
std::string maskedConnectionString(const Profile& p);

}  // namespace pelorix
