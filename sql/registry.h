// The process-wide connection registry: connections are added under handles
// (slot numbers from 1), found, made active and ended.
#pragma once

#include "sql/connection.h"

#include <optional>
#include <string>
#include <vector>

namespace pelorix {

// Connection type codes: 3/53/103 MySQL (full, one session, query-only);
// 4/54/104 PostgreSQL and 6/56/106 Firebird (the same three variants);
// 1/51/101 ODBC and 5/55/105 Oracle (not in this build). Codes below 50 open
// a second (transaction) session.
// Returns the handle (> 0) or -1; the reason is in "sqlerror.log".
int SR_ADDCONNECTION(int typeCode, const std::string& connString, const std::string& user = "",
                     const std::string& password = "", const std::string& owner = "", bool counter = false,
                     bool autoCommit = false, bool noSetup = false, std::optional<int> timeout = {});

// The connection of a handle (default: the active one). Raises the
// not-connected error for 0, a negative handle or one beyond the list;
// returns nullptr for a slot emptied by SR_ENDCONNECTION.
SR_CONNECTION* SR_GETCONNECTION(std::optional<int> handle = {});
// The same without raising: nullptr for 0 or a handle beyond the list.
SR_CONNECTION* SR_GETCNN(std::optional<int> handle = {});
bool SR_CHECKCNN(std::optional<int> handle = {});
SR_CONNECTION* SR_CHECKCONNECTION(std::optional<int> handle = {});
// The active slot number, 0 when none.
int SR_GETACTIVECONNECTION();
// Makes a handle (default 1) active; returns the previous active number, or
// -1 (nothing changed) for 0 or a handle beyond the list.
int SR_SETACTIVECONNECTION(std::optional<int> handle = {});
// Ends one connection (default: the active one); returns what its End returns.
int SR_ENDCONNECTION(std::optional<int> handle = {});
// Ends every connection, last slot first.
void SR_END();

// The tables of the active connection's database, trimmed and upper case.
std::vector<std::string> SR_LISTTABLES(std::optional<std::string> owner = {});
// The same with the exact catalog name of each table beside it.
std::vector<CatalogTable> SR_LISTTABLES_EXACT(std::optional<std::string> owner = {});

}  // namespace pelorix
