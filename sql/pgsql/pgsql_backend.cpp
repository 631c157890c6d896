#include "sql/pgsql/pgsql_backend.h"

namespace pelorix {

// The PostgreSQL connection class (SR_PGS over libpq) is not built yet.
std::unique_ptr<SR_CONNECTION> makePgsConnection() { return nullptr; }

}  // namespace pelorix
