// The server kinds of this build: the descriptor of each backend, and of the
// connection types known without a backend, which connect to nothing.
#pragma once

#include "sql/backend_descriptor.h"

#include <span>
#include <string_view>

namespace pelorix {

// Every kind: the backends, then those without a backend.
std::span<const BackendDescriptor* const> serverKinds();

// The kind of a connection type code (3, 53 and 103: MySQL); nullptr for a
// code of no kind.
const BackendDescriptor* kindOfConnectionType(int typeCode);

// The kind whose text `kind` begins with ("POSTGRESQL9": POSTGRESQL), the
// profile's rule; nullptr when none does.
const BackendDescriptor* kindOfText(std::string_view kind);

}  // namespace pelorix
