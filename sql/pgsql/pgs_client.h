// The thin client layer over libpq: a session record that owns the client
// connection and the current result, and routines that return the layer's
// status numbers (0 success, 100 no more rows, -1 error, -2 invalid state).
//
// A query (a statement beginning with SELECT) can be streamed: it is sent in
// single-row mode, so each result holds one row and memory does not grow
// with the size of the result. Or it is described first (its columns, no
// rows) and then read by COPY (query) TO STDOUT: each row one line of text,
// the values written by the same output functions, without a result per
// row. The rest of a streamed query or of a COPY is read (or cancelled,
// before a rollback) before anything else is sent on the session.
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
struct PgMemFreer {
    void operator()(char* p) const noexcept { pq().PQfreemem(p); }
};
using PgConnHandle = std::unique_ptr<PGconn, PgConnCloser>;
using PgResultHandle = std::unique_ptr<PGresult, PgResultClearer>;
using PgCopyLine = std::unique_ptr<char, PgMemFreer>;

struct PgsSession {
    int ColumnCount = 0;        // columns of the current result
    int RowCount = 0;           // rows held by the current result
    long long CurrentRow = -2;  // -2 no result, -1 none fetched yet, else rows fetched - 1
    PgConnHandle Connection;
    PgResultHandle Result;      // the last statement's result (streamed: the current row's; COPY: the description)
    bool streaming = false;     // Result belongs to a single-row-mode query
    bool streamOpen = false;    // results of the streamed query are still to be read
    bool copying = false;       // the rows come by COPY: Result describes them, copyValues holds the current one
    bool copyOpen = false;      // lines of the COPY are still to be read
    bool rowPending = false;    // the first row (streamed or COPY) is there, not fetched yet
    PgCopyLine copyLine;        // the current COPY line, its texts undone in place (none: no row current)
    std::vector<std::string_view> copyValues;  // per column, its text in copyLine
    std::vector<uint8_t> copyAscii;            // per column, 1: its text was seen to be all ASCII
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
// Learns the columns of a query without running it: the server describes
// it as the session's unnamed prepared statement. The description (no rows)
// becomes s.Result; nullptr when the query was refused (its error in s.status).
PGresult* PGSDESCRIBE(PgsSession& s, const std::string& query);
// Runs the query PGSDESCRIBE has just described as COPY (query) TO STDOUT,
// text format, and waits for its first row as a streamed query does. The
// description stays s.Result; after a failure s.Result is the error (or
// none). Returns s.Result.
PGresult* PGSCOPY(PgsSession& s, const std::string& query);
// Status code of a result: 0 rows or command done, -1 error, 1 non-fatal.
int PGSRESULTSTATUS(const PGresult* r);
int PGSCOLS(const PGresult* r);
// Moves to the next row: 0 a row is current, 100 no more rows, -2 no
// row-returning result, -1 the server failed while sending rows.
int PGSFETCH(PgsSession& s);
// The value of column `col` (0-based) of the current row (empty for NULL,
// or when no row is current). Inline: it runs once per exported value.
inline std::string_view PGSVALUE(const PgsSession& s, int col) {
    if (s.copying)
        return s.copyLine && col >= 0 && static_cast<size_t>(col) < s.copyValues.size()
                   ? s.copyValues[static_cast<size_t>(col)]
                   : std::string_view();
    const PGresult* r = s.Result.get();
    const long long row = s.streaming ? 0 : s.CurrentRow;
    if (r == nullptr || row < 0 || row >= s.RowCount || col < 0 || col >= s.ColumnCount) return {};
    const PgsLibrary& f = pq();
    const int i = static_cast<int>(row);
    return std::string_view(f.PQgetvalue(r, i, col), static_cast<size_t>(f.PQgetlength(r, i, col)));
}
// Whether the text of column `col` of the current row is known to be all
// ASCII (false also when not known).
inline bool PGSASCII(const PgsSession& s, int col) {
    return s.copying && s.copyLine && col >= 0 && static_cast<size_t>(col) < s.copyAscii.size() &&
           s.copyAscii[static_cast<size_t>(col)] != 0;
}
// Releases the result; the rest of a streamed query is read first.
void PGSCLEAR(PgsSession& s);
std::string PGSRESSTATUS(const PgsSession& s);
// The message of the status last read.
std::string PGSERRMSG(const PgsSession& s);
// Switches bulk receiving (bulk_receive.h) of the rows of the streamed query
// or COPY on or off; false when it cannot be had (then nothing changes). Every other
// routine leaves bulk mode before libpq may wait.
bool PGSBULKREAD(PgsSession& s, bool on);
// Sends ROLLBACK (a streamed query or COPY still running is cancelled first); 0 when
// the server completed it, else -1.
int PGSROLLBACK(PgsSession& s);
void PGSFINISH(PgsSessionPtr& s);
// Server version as a number (150020 for 15.20; 0 when unknown).
int PGSSERVERVERSION(const PgsSession& s);

}  // namespace pelorix
