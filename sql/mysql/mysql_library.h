// The MariaDB Connector/C functions the MySQL backend calls, taken from the
// client library when a MySQL connection is first attempted: a run that
// never talks to MySQL never maps it nor the TLS libraries it pulls in.
// Once loaded the library stays for the life of the process.
#pragma once

#include "base/shared_library.h"

#include <mysql.h>

#include <string>

namespace pelorix {

#define PELORIX_MYSQL_FUNCTIONS(X)                                                                           \
    X(mysql_init) X(mysql_options) X(mysql_real_connect) X(mysql_close) X(mysql_errno) X(mysql_sqlstate)    \
    X(mysql_error) X(mysql_real_query) X(mysql_field_count) X(mysql_use_result) X(mysql_num_fields)         \
    X(mysql_fetch_row) X(mysql_fetch_lengths) X(mysql_fetch_field_direct) X(mysql_free_result)              \
    X(mysql_get_server_version) X(mysql_commit) X(mysql_rollback) X(mysql_thread_id) X(mysql_kill)          \
    X(mysql_get_socket) X(mysql_get_ssl_cipher) X(mysql_ping)

struct MySqlLibrary {
#define PELORIX_MYSQL_DECLARE(f) decltype(&::f) f = nullptr;
    PELORIX_MYSQL_FUNCTIONS(PELORIX_MYSQL_DECLARE)
#undef PELORIX_MYSQL_DECLARE
};

// Loads the client library on the first call; later calls give the same
// answer. nullptr when it cannot be loaded (or lacks a function), with the
// system's reason in `why`.
const MySqlLibrary* loadMySqlLibrary(std::string& why);

// The functions of the loaded library. Only for code that holds a client
// handle: one exists only after loadMySqlLibrary() succeeded. Inline: rows
// are fetched through it.
inline const MySqlLibrary& my() { return ClientLibrary<MySqlLibrary>::functions(); }

}  // namespace pelorix
