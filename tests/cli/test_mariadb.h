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

}  // namespace pelorix::clitest
