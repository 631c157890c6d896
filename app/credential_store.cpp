// The parts of the credential store that do not depend on the store in use.
#include "app/credential_store.h"

#include <cstdlib>

namespace pelorix {

std::optional<std::string> passwordFromEnvironment() {
    if (const char* v = std::getenv("PELORIX_PASSWORD")) return std::string(v);
    return std::nullopt;
}

}  // namespace pelorix
