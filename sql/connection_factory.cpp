#include "sql/connection_factory.h"

#include "sql/firebird/sr_firebird.h"
#include "sql/mysql/sr_mysql.h"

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

std::unique_ptr<SR_CONNECTION> makeConnection(ServerKind kind) {
    switch (kind) {
        case ServerKind::MySql: return std::make_unique<SR_MYSQL>();
        case ServerKind::Firebird: return std::make_unique<SR_FIREBIRD>();
        default: return nullptr;
    }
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
