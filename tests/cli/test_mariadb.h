// The MariaDB of scripts/with-servers.sh for the command-line tests that
// make their own database on it.
#pragma once

#include "run_pelorix.h"

#include <mysql.h>

#include <string>

namespace pelorix::clitest {

// Connects `m` (from mysql_init) to the test server as its user, with no
// database chosen; false when that fails (mysql_error tells why).
inline bool connectTestServer(MYSQL* m) {
    return mysql_real_connect(m, env("PELORIX_MYSQL_HOST").c_str(), env("PELORIX_MYSQL_USER").c_str(),
                              env("PELORIX_MYSQL_PASSWORD").c_str(), nullptr,
                              static_cast<unsigned>(std::stoul(env("PELORIX_MYSQL_PORT"))), nullptr, 0) != nullptr;
}

// A connection in utf8mb4 to the test server for a database of the test's
// own, named `db`, which is dropped (and the connection closed) at the end.
// The test makes the database itself.
struct MariaDbScratch {
    explicit MariaDbScratch(std::string db) : name(std::move(db)), m(mysql_init(nullptr)) {
        connected = mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4") == 0 && connectTestServer(m);
    }
    ~MariaDbScratch() {
        mysql_query(m, ("DROP DATABASE IF EXISTS " + name).c_str());
        mysql_close(m);
    }
    MariaDbScratch(const MariaDbScratch&) = delete;
    MariaDbScratch& operator=(const MariaDbScratch&) = delete;
    const std::string name;
    MYSQL* const m;
    bool connected = false;
};

}  // namespace pelorix::clitest
