#include "sql/connection_factory.h"

// kBuiltBackends: the descriptor of every backend of this build, written by
// the build from the folders below sql/ (pelorix_backend in CMakeLists.txt).
#include "sql/backend_list.h"

#include <array>
#include <iterator>

namespace pelorix {

namespace {

// Connection types without a backend in this build. ORACLE is a kind of the
// profile too: it is listed there with its port, and connects to nothing;
// ODBC is a connection type only.
constexpr BackendDescriptor kOdbc = {.name = "ODBC", .connectionType = 1};
constexpr BackendDescriptor kOracle = {.kind = "ORACLE", .name = "Oracle", .connectionType = 5, .defaultPort = "1521"};
constexpr const BackendDescriptor* kWithoutBackend[] = {&kOdbc, &kOracle};

constexpr auto kKinds = [] {
    std::array<const BackendDescriptor*, std::size(kBuiltBackends) + std::size(kWithoutBackend)> all{};
    size_t n = 0;
    for (const BackendDescriptor* d : kBuiltBackends) all[n++] = d;
    for (const BackendDescriptor* d : kWithoutBackend) all[n++] = d;
    return all;
}();

}  // namespace

std::span<const BackendDescriptor* const> serverKinds() { return kKinds; }

const BackendDescriptor* kindOfConnectionType(int typeCode) {
    for (const BackendDescriptor* d : kKinds) {
        const int code = d->connectionType;
        if (typeCode == code || typeCode == code + 50 || typeCode == code + 100) return d;
    }
    return nullptr;
}

const BackendDescriptor* kindOfText(std::string_view kind) {
    for (const BackendDescriptor* d : kKinds)
        if (!d->kind.empty() && kind.substr(0, d->kind.size()) == d->kind) return d;
    return nullptr;
}

}  // namespace pelorix
