// The thin client layer over libpq: a session record that owns the client
// connection and the current result, and routines that return the layer's
// status numbers (0 success, 100 no more rows, -1 error, -2 invalid state).
//
// A query (a statement beginning with SELECT) can be streamed: it is sent in
// single-row mode, so each result holds one row and memory does not grow
// with the size of the result. The rest of a streamed result is read (or
// cancelled, before a rollback) before anything else is sent on the session.
#pragma once

#include "base/value.h"
#include "sql/column_description.h"
#include "sql/connection.h"

#include "sql/pgsql/pgs_library.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix {

struct PgConnCloser {
    void operator()(PGconn* c) const noexcept { pq().PQfinish(c); }
};
struct PgResultClearer {
    void operator()(PGresult* r) const noexcept { pq().PQclear(r); }
};
using PgConnHandle = std::unique_ptr<PGconn, PgConnCloser>;
using PgResultHandle = std::unique_ptr<PGresult, PgResultClearer>;

struct PgsSession {
    int ColumnCount = 0;        // columns of the current result
    int RowCount = 0;           // rows held by the current result
    long long CurrentRow = -2;  // -2 no result, -1 none fetched yet, else rows fetched - 1
    PgConnHandle Connection;
    PgResultHandle Result;      // the last statement's result (streamed: the current row's)
    bool streaming = false;     // Result belongs to a single-row-mode query
    bool streamOpen = false;    // results of the streamed query are still to be read
    bool rowPending = false;    // the first streamed row is in Result, not fetched yet
    bool bulk = false;          // the socket is in bulk mode (bulk_receive.h): only PGSFETCH waits for it
    ClientStatus status;        // the client's error after the last call that looked (code 0: none)
};

using PgsSessionPtr = std::unique_ptr<PgsSession>;

inline constexpr long long kPgsDefaultPort = 5432;
inline constexpr int kPgsConnectTimeout = 30;  // seconds

// Creates the session and opens the connection described by a libpq
// connection text; server notices are discarded. Returns the session also
// when the connection failed.
PgsSessionPtr PGSCONNECT(const std::string& conninfo);
// 0 when the connection is good, else -1.
int PGSSTATUS(PgsSession& s);
// libpq's connection status itself.
int PGSSTATUS2(PgsSession& s);
// The one place that reads the client library's status after a call: the
// result's (or else the connection's) error into s.status. Returns its code:
// 0 for a good result, else the libpq result status (or -1 without a
// connection).
int PGSCHECK(PgsSession& s, const PGresult* r);
// Runs the statement; `stream` sends a query in single-row mode. Returns the
// (first) result, also kept in s.Result.
PGresult* PGSEXEC(PgsSession& s, const std::string& statement, bool stream = false);
// Status code of a result: 0 rows or command done, -1 error, 1 non-fatal.
int PGSRESULTSTATUS(const PGresult* r);
int PGSCOLS(const PGresult* r);
// Moves to the next row: 0 a row is current, 100 no more rows, -2 no
// row-returning result, -1 the server failed while sending rows.
int PGSFETCH(PgsSession& s);
// The value of column `col` (0-based) of the current row (empty for NULL,
// or when no row is current). Inline: it runs once per exported value.
inline std::string_view PGSVALUE(const PgsSession& s, int col) {
    const PGresult* r = s.Result.get();
    const long long row = s.streaming ? 0 : s.CurrentRow;
    if (r == nullptr || row < 0 || row >= s.RowCount || col < 0 || col >= s.ColumnCount) return {};
    const PgsLibrary& f = pq();
    const int i = static_cast<int>(row);
    return std::string_view(f.PQgetvalue(r, i, col), static_cast<size_t>(f.PQgetlength(r, i, col)));
}
// Releases the result; the rest of a streamed query is read first.
void PGSCLEAR(PgsSession& s);
std::string PGSRESSTATUS(const PgsSession& s);
// The message of the status last read.
std::string PGSERRMSG(const PgsSession& s);
// Switches bulk receiving (bulk_receive.h) of the rows of the streamed query
// on or off; false when it cannot be had (then nothing changes). Every other
// routine leaves bulk mode before libpq may wait.
bool PGSBULKREAD(PgsSession& s, bool on);
// Sends ROLLBACK (a streamed query still running is cancelled first); 0 when
// the server completed it, else -1.
int PGSROLLBACK(PgsSession& s);
void PGSFINISH(PgsSessionPtr& s);
// Server version as a number (150020 for 15.20; 0 when unknown).
int PGSSERVERVERSION(const PgsSession& s);

}  // namespace pelorix
