// The PostgreSQL backend as the connection factory sees it: no client header
// comes with it.
#pragma once

#include "sql/connection.h"

#include <memory>

namespace pelorix {

std::unique_ptr<SR_CONNECTION> makePgsConnection();

}  // namespace pelorix
