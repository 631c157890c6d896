#include "sql/connection_factory.h"

#include "sql/firebird/firebird_backend.h"
#include "sql/mysql/mysql_backend.h"
#include "sql/pgsql/pgsql_backend.h"

namespace pelorix {

ServerKind serverKindOf(int typeCode) {
    switch (typeCode) {
        case 3: case 53: case 103: return ServerKind::MySql;
        case 4: case 54: case 104: return ServerKind::PostgreSql;
        case 6: case 56: case 106: return ServerKind::Firebird;
        case 1: case 51: case 101: return ServerKind::Odbc;
        case 5: case 55: case 105: return ServerKind::Oracle;
        default: return ServerKind::Invalid;
    }
}

namespace {

struct Backend {
    ServerKind kind;
    std::unique_ptr<SR_CONNECTION> (*make)();
};

// The backends of this build, one line each. A backend is a folder below
// sql/ with its CMakeLists.txt (pelorix_backend) and a header declaring its
// maker, which includes no client header.
constexpr Backend kBackends[] = {
    {ServerKind::MySql, makeMySqlConnection},
    {ServerKind::PostgreSql, makePgsConnection},
    {ServerKind::Firebird, makeFirebirdConnection},
};

}  // namespace

std::unique_ptr<SR_CONNECTION> makeConnection(ServerKind kind) {
    for (const Backend& b : kBackends)
        if (b.kind == kind) return b.make();
    return nullptr;
}

const char* serverKindName(ServerKind kind) {
    switch (kind) {
        case ServerKind::MySql: return "MySQL";
        case ServerKind::PostgreSql: return "PostgreSQL";
        case ServerKind::Firebird: return "Firebird";
        case ServerKind::Odbc: return "ODBC";
        case ServerKind::Oracle: return "Oracle";
        default: return "invalid";
    }
}

}  // namespace pelorix
