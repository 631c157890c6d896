#include "sql/firebird/firebird_backend.h"

namespace pelorix {

// The Firebird connection class (SR_FIREBIRD over fbclient) is not built yet.
std::unique_ptr<SR_CONNECTION> makeFirebirdConnection() { return nullptr; }

}  // namespace pelorix
