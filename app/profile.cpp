#include "app/profile.h"

#include "sql/connection_string.h"

namespace pelorix {

namespace {
constexpr KindDefaults kKinds[] = {
    {"MYSQL", "3306", false, false, "", 3},
    {"POSTGRESQL", "5432", false, false, "", 4},
    {"FIREBIRD", "3050", true, true, "ISO8859_1", 6},
    {"ORACLE", "1521", false, false, "", 0},
};

// Every value is braced, so that whatever characters it holds it reaches
// the connection unchanged and can neither end its item nor add a key.
std::string buildString(const Profile& p, const std::string& password) {
    const auto row = kindDefaults(p.VTIPO_SQL);
    if (!row) return {};
    if (row->kind == "MYSQL" || row->kind == "POSTGRESQL")
        return connectionItem(row->kind == "MYSQL" ? "MySQL" : "PGS", p.VHOST) + ";" +
               connectionItem("UID", p.VUSUARIO) + ";" + connectionItem("PWD", password) + ";" +
               connectionItem("DTB", p.VDATABASE) + ";" + connectionItem("PRT", p.VPORTA);
    if (row->kind == "FIREBIRD")
        return connectionItem("FIREBIRD", p.VHOST + ":" + p.VDATABASE) + ";" + connectionItem("UID", p.VUSUARIO) +
               ";" + connectionItem("PWD", password) + ";" + connectionItem("charset", p.VCHARSET);
    return {};
}
}  // namespace

std::optional<KindDefaults> kindDefaults(std::string_view kind) {
    for (const KindDefaults& k : kKinds)
        if (kind.substr(0, k.kind.size()) == k.kind) return k;
    return std::nullopt;
}

std::optional<KindDefaults> ATUALIZA_PORTA(Profile& p) {
    const auto row = kindDefaults(p.VTIPO_SQL);
    if (!row) return row;
    p.VPORTA = std::string(row->port);
    if (row->kind == "FIREBIRD") p.VCHARSET = std::string(row->charset);
    return row;
}

std::string connectionString(const Profile& p) { return buildString(p, p.VSENHA); }

std::string maskedConnectionString(const Profile& p) {
    return buildString(p, p.VSENHA.empty() ? "" : "********");
}

}  // namespace pelorix
