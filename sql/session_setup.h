// Session setup after a connection has been opened: session statements per
// server kind, and the management tables of the SQL access layer, created or
// upgraded to version "MGMNT 1.72" when the database's marker is older.
#pragma once

#include "sql/connection.h"

#include <string>

namespace pelorix {

inline constexpr const char* kMgmntVersion = "MGMNT 1.72";

// Full setup; returns the version text found or written. A refused (E)
// statement raises the SQL error.
std::string SR_SETENVSQLKIT(SR_CONNECTION& c);
// Setup of query-only connections; returns "0".
std::string SR_SETENVMINIMAL(SR_CONNECTION& c);
// Reads the field modifiers of TOP_FIELD into c.aFieldModifier when that table exists.
void SR_RELOADFIELDMODIFIERS(SR_CONNECTION& c);

// The CREATE TABLE statement of SR_MGMNTLOGCHG for a server kind.
std::string mgmntLogChgDefinition(int systemId, const std::string& owner);

}  // namespace pelorix
