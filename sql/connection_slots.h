// The list of open connections of the calling thread: each is kept under a handle
// (its slot number, from 1), found, made active and ended here. Connections
// of a server kind are made and added by SR_ADDCONNECTION (sql/registry.h),
// above the backends.
#pragma once

#include "sql/connection.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorix {

// Keeps `main`, connected (with its transaction session in oSqlTransact
// when it has one), in a new slot, made active when none is, and sets its
// session up: the management tables, or with `noSetup` the minimal setup of
// a query-only connection. Returns the handle (> 0), or -1 when the setup
// failed; the connection is then ended and not kept, and the failing
// statement's error is in "sqlerror.log".
int keepConnection(std::unique_ptr<SR_CONNECTION> main, bool noSetup);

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
