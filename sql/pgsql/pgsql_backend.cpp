/*
 * Defines the descriptor by which the rest of the program names PostgreSQL, builds its connection
 * string and makes its connection object.
 */
#include "sql/pgsql/pgsql_backend.h"

#include "sql/connection_string.h"

namespace pelorix {

namespace {
// "PGS={host};UID={user};PWD={password};DTB={database};PRT={port}".
std::string pgsConnectionString(const ConnectionValues& v) {
    return hostConnectionString("PGS", v.host, v.user, v.password, v.database, v.port);
}
}  // namespace

// Being constinit, it is ready before dynamic initialisation runs, whatever the order of the
// source files.
constinit const BackendDescriptor kPgsBackend = {
    .kind = "POSTGRESQL",
    .name = "PostgreSQL",
    .connectionType = 4,
    .systemId = 13,
    .defaultPort = "5432",
    .connectionString = pgsConnectionString,
    .makeConnection = makePgsConnection,
    .clientLibrary = {"PostgreSQL", "libpq.so.5", "libpq5"},
};

}  // namespace pelorix
