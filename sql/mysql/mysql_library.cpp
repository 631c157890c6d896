/*
 * Fills the table of client functions by binding each listed name in turn, where the first name
 * that fails stops the rest, and hands that binder to the shared loader as a callback.
 */
#include "sql/mysql/mysql_library.h"

#include "sql/mysql/mysql_backend.h"

namespace pelorix {

namespace {

bool bindMySql(const SharedLibrary& lib, MySqlLibrary& f, std::string& why) {
    bool ok = true;
#define PELORIX_MYSQL_BIND(name) ok = ok && bind(lib, f.name, #name, why);
    PELORIX_MYSQL_FUNCTIONS(PELORIX_MYSQL_BIND)
#undef PELORIX_MYSQL_BIND
    return ok;
}

}  // namespace

const MySqlLibrary* loadMySqlLibrary(std::string& why) {
    // Named by the descriptor, which --version reads too.
    const ClientLibraryName& client = kMySqlBackend.clientLibrary;
    return ClientLibrary<MySqlLibrary>::load(client.file, client.package, bindMySql, why);
}

}  // namespace pelorix
