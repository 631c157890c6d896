#include "app/profile.h"

namespace pelorix {

namespace {
constexpr KindDefaults kKinds[] = {
    {"MYSQL", "3306", false, false, "", 3},
    {"POSTGRESQL", "5432", false, false, "", 4},
    {"FIREBIRD", "3050", true, true, "ISO8859_1", 6},
    {"ORACLE", "1521", false, false, "", 0},
};

std::string buildString(const Profile& p, const std::string& password) {
    const auto row = kindDefaults(p.VTIPO_SQL);
    if (!row) return {};
    if (row->kind == "MYSQL")
        return "MySQL=" + p.VHOST + ";UID=" + p.VUSUARIO + ";PWD=" + password + ";DTB=" + p.VDATABASE +
               ";PRT=" + p.VPORTA;
    if (row->kind == "POSTGRESQL")
        return "PGS=" + p.VHOST + ";UID=" + p.VUSUARIO + ";PWD=" + password + ";DTB=" + p.VDATABASE +
               ";PRT=" + p.VPORTA;
    if (row->kind == "FIREBIRD")
        return "FIREBIRD=" + p.VHOST + ":" + p.VDATABASE + ";UID=" + p.VUSUARIO + ";PWD=" + password +
               ";charset=" + p.VCHARSET;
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
