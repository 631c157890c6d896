// The PostgreSQL backend as the rest of the program sees it: its descriptor
// and the maker of its connection object. No client header comes with it.
#pragma once

#include "sql/backend_descriptor.h"
#include "sql/connection.h"

#include <memory>

namespace pelorix {

extern const BackendDescriptor kPgsBackend;

std::unique_ptr<SR_CONNECTION> makePgsConnection();

}  // namespace pelorix
