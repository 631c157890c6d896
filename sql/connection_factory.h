// Creates the connection object of a server kind.
#pragma once

#include "sql/connection.h"

#include <memory>

namespace pelorix {

enum class ServerKind { MySql, PostgreSql, Firebird, Odbc, Oracle, Invalid };

ServerKind serverKindOf(int typeCode);
// nullptr for a kind this build has no backend for.
std::unique_ptr<SR_CONNECTION> makeConnection(ServerKind kind);
const char* serverKindName(ServerKind kind);

}  // namespace pelorix
