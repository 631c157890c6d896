/*
 * Fills the MySqlLibrary pointers from the client library; binding stops at the first function
 * that fails, so the pointers after it stay null.
 */
#include "sql/mysql/mysql_library.h"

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
    return ClientLibrary<MySqlLibrary>::load("libmariadb.so.3", "libmariadb3", bindMySql, why);
}

}  // namespace pelorix
