// The Firebird backend as the connection factory sees it: no client header
// comes with it.
#pragma once

#include "sql/connection.h"

#include <memory>

namespace pelorix {

// nullptr while this build has no Firebird backend; the registry then
// reports the kind as not available.
std::unique_ptr<SR_CONNECTION> makeFirebirdConnection();

}  // namespace pelorix
