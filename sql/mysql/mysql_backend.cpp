/*
 * Describes the MySQL backend as one constant record, joining its connection string builder,
 * connection factory and client library names.
 */
#include "sql/mysql/mysql_backend.h"

#include "sql/connection_string.h"

namespace pelorix {

namespace {
// "MySQL={host};UID={user};PWD={password};DTB={database};PRT={port}".
std::string mySqlConnectionString(const ConnectionValues& v) {
    return hostConnectionString("MySQL", v.host, v.user, v.password, v.database, v.port);
}
}  // namespace

// Being constinit, it is ready before dynamic initialization starts, so other static initializers
// can read it.
constinit const BackendDescriptor kMySqlBackend = {
    .kind = "MYSQL",
    .name = "MySQL",
    .connectionType = 3,
    .systemId = 12,
    .defaultPort = "3306",
    .connectionString = mySqlConnectionString,
    .makeConnection = makeMySqlConnection,
    .clientLibrary = {"MySQL/MariaDB", "libmariadb.so.3", "libmariadb3"},
};

}  // namespace pelorix
