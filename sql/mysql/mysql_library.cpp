#include "sql/mysql/mysql_library.h"

#include "base/shared_library.h"

namespace pelorix {

namespace {

struct LoadedMySql {
    SharedLibrary library;
    MySqlLibrary functions;
    std::string why;
    bool ok = false;
};

// Never freed: the client library keeps exit handlers of its own.
const LoadedMySql& loaded() {
    static const LoadedMySql* const l = [] {
        auto* r = new LoadedMySql;
        r->library = SharedLibrary::load({"libmariadb.so.3"}, r->why);
        bool ok = static_cast<bool>(r->library);
#define PELORIX_MYSQL_BIND(f) ok = ok && bind(r->library, r->functions.f, #f, r->why);
        PELORIX_MYSQL_FUNCTIONS(PELORIX_MYSQL_BIND)
#undef PELORIX_MYSQL_BIND
        r->ok = ok;
        if (ok) mysql_detail::loaded.store(&r->functions, std::memory_order_release);
        return r;
    }();
    return *l;
}

const MySqlLibrary kNotLoaded;

}  // namespace

std::atomic<const MySqlLibrary*> mysql_detail::loaded{&kNotLoaded};

const MySqlLibrary* loadMySqlLibrary(std::string& why) {
    const LoadedMySql& l = loaded();
    why = l.why;
    return l.ok ? &l.functions : nullptr;
}

}  // namespace pelorix
