// The SQL access layer as the application uses it. Include this one header.
//
//   Connecting
//     int h = SR_ADDCONNECTION(3, "MySQL=host;UID=user;PWD=secret;DTB=db;PRT=3306");
//       3 = MySQL with a second (transaction) session, 53 = one session,
//       103 = query-only (no management tables); PostgreSQL 4 and Firebird 6
//       alike. ODBC (1) and Oracle (5) are not in this build: they log a line
//       in "sqlerror.log" and return -1, as does any failure to connect or to
//       set up the session. A new connection becomes the active one when
//       there was none.
//     SR_GETACTIVECONNECTION(), SR_SETACTIVECONNECTION(h), SR_GETCONNECTION(h)
//       (raises when h is invalid), SR_GETCNN(h) (nullptr instead),
//       SR_ENDCONNECTION(h) (commits and closes), SR_END() (all).
//
//   Listing tables
//     SR_LISTTABLES() -> names trimmed and upper case, in catalog order.
//     SR_LISTTABLES_EXACT() -> {name, exactName}: use exactName in statements,
//       quoted with SR_CONNECTION::QuoteIdentifier (backquotes for MySQL):
//         c->Exec("select * from " + c->QuoteIdentifier(t.exactName), args).
//
//   Exporting one table (file mode)
//     ExecArgs a;
//     a.fetch = true;
//     a.outputFile = "dbf\\" + tempName;   // any name: the caller moves it into place
//     a.alias = "relator1";
//     a.skipRecno = true;
//     a.tableLabel = t.name;               // the name used in log lines
//     ExecResult r = SR_GETCONNECTION()->Exec(statement, a);
//     r.ok false: nothing usable was written; r.error says why (it is also in
//       "sqlerror.log"); the output work area has been closed.
//     r.ok true: the output table is open and selected under the alias; the
//       caller closes it. r.report.overflow / r.report.logicalCoerced list the
//       columns whose values were written as asterisks / turned into logicals
//       (one "sqlerror.log" line each); r.report.sizeWarning is set when the
//       table file passed 2 GB.
//     A file-mode Exec never raises; array and text mode raise the SQL error
//     (through the installed error handler) when a statement fails and
//     raiseOnError is true.
//
//   Logs: "sqlerror.log", "mysql.log", "sqltrace.log" (QUERYDEBUG=Y) and the
//   slow-statement table "long_qry.dbf" are written to the current directory.
#pragma once

#include "sql/column_description.h"
#include "sql/connection.h"
#include "sql/connection_string.h"
#include "sql/log_file.h"
#include "sql/registry.h"
#include "sql/runtime_error.h"
