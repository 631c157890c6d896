#include "sql/mysql/mysql_backend.h"

#include "sql/connection_string.h"

namespace pelorix {

namespace {
// "MySQL={host};UID={user};PWD={password};DTB={database};PRT={port}".
std::string mySqlConnectionString(const ConnectionValues& v) {
    return connectionItem("MySQL", v.host) + ";" + connectionItem("UID", v.user) + ";" +
           connectionItem("PWD", v.password) + ";" + connectionItem("DTB", v.database) + ";" +
           connectionItem("PRT", v.port);
}
}  // namespace

constinit const BackendDescriptor kMySqlBackend = {
    .kind = "MYSQL",
    .name = "MySQL",
    .connectionType = 3,
    .systemId = 12,
    .defaultPort = "3306",
    .connectionString = mySqlConnectionString,
    .makeConnection = makeMySqlConnection,
};

}  // namespace pelorix
