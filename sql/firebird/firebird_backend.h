// The Firebird backend as the rest of the program sees it: its descriptor
// and the maker of its connection object. No client header comes with it.
#pragma once

#include "sql/backend_descriptor.h"
#include "sql/connection.h"

#include <memory>

namespace pelorix {

extern const BackendDescriptor kFirebirdBackend;

std::unique_ptr<SR_CONNECTION> makeFirebirdConnection();

// The step before an export: FLOAT domains become DOUBLE PRECISION, so that
// their values reach the table files with all their digits. Firebird 3 and
// later refuse changes to system tables: the refusal is logged and the
// tables are exported as they are.
void changeFloatsToDouble(SR_CONNECTION& c);

}  // namespace pelorix
