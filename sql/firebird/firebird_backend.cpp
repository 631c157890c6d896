#include "sql/firebird/firebird_backend.h"

#include "sql/firebird/sr_firebird.h"

namespace pelorix {

std::unique_ptr<SR_CONNECTION> makeFirebirdConnection() { return std::make_unique<SR_FIREBIRD>(); }

}  // namespace pelorix
