// The connection registry: connections of every server kind of this build
// are made and added under handles (slot numbers from 1) here, and found,
// made active and ended through the slots of sql/connection_slots.h.
#pragma once

#include "sql/connection.h"
#include "sql/connection_slots.h"

#include <optional>
#include <string>

namespace pelorix {

// Connection type codes: 3/53/103 MySQL, 4/54/104 PostgreSQL, 6/56/106
// Firebird (a kind's code, code + 50 for one session, code + 100 for a
// query-only one without management tables; codes below 50 open a second,
// transaction session); 1/51/101 ODBC and 5/55/105 Oracle are not in this
// build. The kinds are the backend descriptors of sql/connection_factory.h.
// Returns the handle (> 0) or -1; the reason is in "sqlerror.log".
int SR_ADDCONNECTION(int typeCode, const std::string& connString, const std::string& user = "",
                     const std::string& password = "", const std::string& owner = "", bool counter = false,
                     bool autoCommit = false, bool noSetup = false, std::optional<int> timeout = {});

}  // namespace pelorix
