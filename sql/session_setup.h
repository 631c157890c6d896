// Session setup after a connection has been opened: the session statements of
// the server kind (its connection class's PrepareSession), and the management tables of the SQL access layer, created or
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

// The CREATE TABLE statement of SR_MGMNTLOGCHG with a server kind's types.
std::string mgmntLogChgDefinition(const ManagementTypes& types, const std::string& owner);

// Sends a session statement; with raiseOnError its failure raises the SQL
// error, else it is only logged.
void sessionExec(SR_CONNECTION& c, const std::string& sql, bool raiseOnError);
// Sends a query whose failure is only logged and returns its rows.
ExecResult sessionQuery(SR_CONNECTION& c, const std::string& sql, List& rows);

}  // namespace pelorix
