#include "sql/pgsql/pgs_client.h"

#include "sql/bulk_receive.h"
#include "sql/pgsql/pgs_copy_text.h"

#include <cctype>

namespace pelorix {

namespace {

void discardNotice(void*, const char*) {}

// Makes `r` the session's current result.
void keepResult(PgsSession& s, PGresult* r) {
    s.Result.reset(r);
    s.RowCount = r != nullptr ? pq().PQntuples(r) : 0;
}

bool isSelect(std::string_view statement) {
    size_t b = 0;
    while (b < statement.size() && statement[b] == ' ') ++b;
    return upperAscii(statement.substr(b, 6)) == "SELECT";
}

// Leaves bulk mode: libpq's own waits come next, and they know nothing of it.
void leaveBulk(PgsSession& s) {
    if (!s.bulk) return;
    s.bulk = false;
    if (s.Connection) bulk_receive::setBulk(pq().PQsocket(s.Connection.get()), false);
}

// Reads until the next result is complete, so that PQgetResult need not
// wait: what the socket holds is taken at once, and the waits in between
// are bulk waits. Trouble is left for PQgetResult to report, after leaving
// bulk mode: it may wait itself then.
void awaitResult(PgsSession& s) {
    PGconn* c = s.Connection.get();
    const PgsLibrary& f = pq();
    while (f.PQisBusy(c)) {
        if (!f.PQconsumeInput(c) || (f.PQisBusy(c) && bulk_receive::waitForSocket(f.PQsocket(c), true, -1) < 0)) {
            leaveBulk(s);
            return;
        }
    }
}

// Reads the remaining results of a streamed query or the remaining lines
// of a COPY. With `cancel` the server is first asked to stop sending them.
void finishStream(PgsSession& s, bool cancel) {
    leaveBulk(s);
    s.copyLine.reset();
    if (!s.streamOpen && !s.copyOpen) return;
    PGconn* c = s.Connection.get();
    const PgsLibrary& f = pq();
    // A connection that already failed has nothing to cancel, and its
    // server may be the one that stopped answering.
    if (cancel && f.PQstatus(c) == CONNECTION_OK) {
        if (PGcancel* k = f.PQgetCancel(c)) {
            char err[256];
            f.PQcancel(k, err, sizeof err);
            f.PQfreeCancel(k);
        }
    }
    if (s.copyOpen) {
        char* line = nullptr;
        while (f.PQgetCopyData(c, &line, 0) > 0) f.PQfreemem(line);
    }
    // Still inside the COPY after that (its lines could not be read): libpq
    // drops the rest when the next statement goes out.
    while (PGresult* r = f.PQgetResult(c)) {
        const bool inCopy = f.PQresultStatus(r) == PGRES_COPY_OUT;
        f.PQclear(r);
        if (inCopy) break;
    }
    s.streamOpen = false;
    s.copyOpen = false;
    s.rowPending = false;
}

// Forgets the previous statement (reading the rest of its rows) before a new one.
void startStatement(PgsSession& s) {
    finishStream(s, false);
    keepResult(s, nullptr);
    s.streaming = false;
    s.copying = false;
    s.CurrentRow = -1;
    s.ColumnCount = 0;
}

// The lines of the COPY have ended (`n` -1) or could not be read (-2): the
// COPY's own result says how it ended. After a clean end the description
// stays the current result, after a failure the error does.
int copyEnded(PgsSession& s, int n) {
    PGconn* c = s.Connection.get();
    const PgsLibrary& f = pq();
    if (n == -1 && s.bulk) awaitResult(s);
    leaveBulk(s);
    PgResultHandle r(f.PQgetResult(c));
    if (f.PQresultStatus(r.get()) == PGRES_COPY_OUT) {
        // Still inside the COPY: the client itself failed (out of memory).
        PGSCHECK(s, nullptr);
        if (!s.status.failed()) s.status = {-1, "08006", "the rows of COPY could not be read"};
        keepResult(s, nullptr);
        return -1;
    }
    s.copyOpen = false;
    s.rowPending = false;
    while (PGresult* more = f.PQgetResult(c)) f.PQclear(more);
    const int code = r ? PGSCHECK(s, r.get()) : PGSCHECK(s, nullptr);
    if (code == 0 && n == -1) return 100;
    if (code == 0) s.status = {-1, "08006", f.PQerrorMessage(c)};
    keepResult(s, r.release());
    return -1;
}

// Reads the next line of the COPY into the session's current row: 0 a row
// is current, 100 the end, -1 a failure (in s.status). In bulk mode the
// waits for more lines are done here, through bulk_receive (bulk mode is
// never on under TLS or GSS, whose buffered data only libpq's own wait sees).
int readCopyRow(PgsSession& s) {
    PGconn* c = s.Connection.get();
    const PgsLibrary& f = pq();
    s.copyLine.reset();
    char* line = nullptr;
    int n;
    if (!s.bulk) {
        n = f.PQgetCopyData(c, &line, 0);
    } else {
        // What the socket holds already is read first, without a wait: libpq
        // takes at most its buffer's worth at a time, so the socket mostly
        // holds more. Only when it held nothing (or not a whole line) comes a wait.
        for (bool wait = false; (n = f.PQgetCopyData(c, &line, 1)) == 0; wait = true) {
            if ((wait && bulk_receive::waitForSocket(f.PQsocket(c), true, -1) < 0) || !f.PQconsumeInput(c)) {
                // The connection failed: libpq tells the rest from the COPY's result.
                n = -2;
                break;
            }
        }
    }
    if (n < 0) return copyEnded(s, n);
    s.copyLine.reset(line);
    if (!splitCopyLine(line, static_cast<size_t>(n), s.copyValues, s.copyAscii)) {
        // The rest of the COPY is dropped before the next statement.
        s.copyLine.reset();
        keepResult(s, nullptr);
        s.status = {-1, "08P01", "a line of COPY does not hold the columns of its query"};
        return -1;
    }
    ++s.CurrentRow;
    return 0;
}

// The query as the inside of COPY ( ... ): without the semicolons and blanks
// that may close it, and on lines of its own, so that a comment at its end
// closes before the parenthesis does.
std::string copyStatement(std::string_view query) {
    size_t end = query.size();
    while (end > 0 && (query[end - 1] == ';' || std::isspace(static_cast<unsigned char>(query[end - 1])))) --end;
    std::string text = "COPY (\n";
    text.append(query.substr(0, end)).append("\n) TO STDOUT");
    return text;
}

}  // namespace

PgsSessionPtr PGSCONNECT(const std::string& conninfo) {
    auto s = std::make_unique<PgsSession>();
    std::string why;
    if (loadPgsLibrary(why) == nullptr) {
        s->status = {-1, "08001", "The PostgreSQL client library (libpq) could not be loaded: " + why};
        return s;
    }
    s->Connection.reset(pq().PQconnectdb(conninfo.c_str()));
    if (s->Connection) pq().PQsetNoticeProcessor(s->Connection.get(), discardNotice, nullptr);
    PGSCHECK(*s, nullptr);
    return s;
}

int PGSSTATUS(PgsSession& s) { return PGSSTATUS2(s) == CONNECTION_OK ? 0 : -1; }

int PGSSTATUS2(PgsSession& s) { return s.Connection ? static_cast<int>(pq().PQstatus(s.Connection.get())) : CONNECTION_BAD; }

int PGSCHECK(PgsSession& s, const PGresult* r) {
    PGconn* c = s.Connection.get();
    if (c == nullptr) {
        s.status = {-1, "08003", "no connection to the server"};
        return -1;
    }
    if (r == nullptr) {
        // A connection-level outcome: the connect, or a statement that got no result.
        if (pq().PQstatus(c) == CONNECTION_OK && *pq().PQerrorMessage(c) == '\0') s.status = {};
        else s.status = {-1, "08006", pq().PQerrorMessage(c)};
        return s.status.code;
    }
    const ExecStatusType st = pq().PQresultStatus(r);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_SINGLE_TUPLE) {
        s.status = {};
        return 0;
    }
    const char* state = pq().PQresultErrorField(r, PG_DIAG_SQLSTATE);
    const char* msg = pq().PQresultErrorMessage(r);
    s.status = {static_cast<int>(st), state != nullptr ? state : "", *msg != '\0' ? msg : pq().PQerrorMessage(c)};
    return s.status.code;
}

PGresult* PGSEXEC(PgsSession& s, const std::string& statement, bool stream) {
    startStatement(s);
    PGconn* c = s.Connection.get();
    if (c == nullptr) {
        PGSCHECK(s, nullptr);
        return nullptr;
    }
    if (stream && isSelect(statement)) {
        if (pq().PQsendQuery(c, statement.c_str()) == 1) {
            s.streaming = true;
            s.streamOpen = true;
            pq().PQsetSingleRowMode(c);
            keepResult(s, pq().PQgetResult(c));
            const ExecStatusType st = pq().PQresultStatus(s.Result.get());
            if (st == PGRES_SINGLE_TUPLE) s.rowPending = true;
            else finishStream(s, false);  // no rows, or refused: nothing more comes
        }
    } else {
        keepResult(s, pq().PQexec(c, statement.c_str()));
    }
    PGSCHECK(s, s.Result.get());
    if (s.Result) s.ColumnCount = pq().PQnfields(s.Result.get());
    return s.Result.get();
}

PGresult* PGSDESCRIBE(PgsSession& s, const std::string& query) {
    startStatement(s);
    PGconn* c = s.Connection.get();
    if (c == nullptr) {
        PGSCHECK(s, nullptr);
        return nullptr;
    }
    const PgsLibrary& f = pq();
    keepResult(s, f.PQprepare(c, "", query.c_str(), 0, nullptr));
    if (PGSCHECK(s, s.Result.get()) == 0) keepResult(s, f.PQdescribePrepared(c, ""));
    if (PGSCHECK(s, s.Result.get()) != 0) return nullptr;
    s.ColumnCount = f.PQnfields(s.Result.get());
    return s.Result.get();
}

PGresult* PGSCOPY(PgsSession& s, const std::string& query) {
    PGconn* c = s.Connection.get();
    if (c == nullptr || !s.Result) return nullptr;
    const PgsLibrary& f = pq();
    if (f.PQsendQuery(c, copyStatement(query).c_str()) != 1) {
        PGSCHECK(s, nullptr);
        keepResult(s, nullptr);
        return nullptr;
    }
    PgResultHandle start(f.PQgetResult(c));
    if (f.PQresultStatus(start.get()) != PGRES_COPY_OUT) {  // refused
        PGSCHECK(s, start.get());
        keepResult(s, start.release());
        while (PGresult* more = f.PQgetResult(c)) f.PQclear(more);
        return s.Result.get();
    }
    s.copying = true;
    s.copyOpen = true;
    s.copyValues.assign(static_cast<size_t>(s.ColumnCount), std::string_view());
    s.copyAscii.assign(static_cast<size_t>(s.ColumnCount), 0);
    const int rc = readCopyRow(s);
    if (rc == 0) s.rowPending = true;
    else if (rc == -1) finishStream(s, false);
    return s.Result.get();
}

int PGSRESULTSTATUS(const PGresult* r) {
    const ExecStatusType st = pq().PQresultStatus(r);  // a missing result counts as a fatal error
    switch (st) {
        case PGRES_EMPTY_QUERY: return -1;
        case PGRES_COMMAND_OK:
        case PGRES_TUPLES_OK:
        case PGRES_SINGLE_TUPLE: return 0;
        case PGRES_BAD_RESPONSE:
        case PGRES_FATAL_ERROR: return -1;
        case PGRES_NONFATAL_ERROR: return 1;
        default: return static_cast<int>(st);
    }
}

int PGSCOLS(const PGresult* r) { return r != nullptr ? pq().PQnfields(r) : 0; }

int PGSFETCH(PgsSession& s) {
    if (!s.Result || s.CurrentRow < -1) return -2;
    const PgsLibrary& f = pq();
    if (s.copying) {
        if (s.rowPending) {
            s.rowPending = false;
            return 0;
        }
        if (!s.copyOpen) return f.PQresultStatus(s.Result.get()) == PGRES_COMMAND_OK ? 100 : -1;
        return readCopyRow(s);
    }
    if (!s.streaming) {
        if (f.PQresultStatus(s.Result.get()) != PGRES_TUPLES_OK) return -2;
        if (s.CurrentRow < s.RowCount) ++s.CurrentRow;
        return s.CurrentRow <= s.RowCount - 1 ? 0 : 100;
    }
    if (s.rowPending) {
        s.rowPending = false;
        s.CurrentRow = 0;
        return 0;
    }
    if (!s.streamOpen) {
        const ExecStatusType st = f.PQresultStatus(s.Result.get());
        return st == PGRES_TUPLES_OK || st == PGRES_SINGLE_TUPLE ? 100 : -1;
    }
    if (s.bulk) awaitResult(s);
    PGresult* r = f.PQgetResult(s.Connection.get());
    const ExecStatusType st = f.PQresultStatus(r);
    if (st == PGRES_SINGLE_TUPLE) {  // the common case: one more row, nothing else to look at
        s.Result.reset(r);
        s.RowCount = 1;
        ++s.CurrentRow;
        return 0;
    }
    keepResult(s, r);
    if (st == PGRES_TUPLES_OK) {  // the end of the rows
        finishStream(s, false);
        PGSCHECK(s, s.Result.get());
        return 100;
    }
    // The server failed (or the connection ended) while sending rows.
    PGSCHECK(s, s.Result.get());
    finishStream(s, false);
    return -1;
}

void PGSCLEAR(PgsSession& s) {
    if (!s.Result && !s.streamOpen && !s.copyOpen) return;
    finishStream(s, false);
    keepResult(s, nullptr);
    s.streaming = false;
    s.copying = false;
    s.CurrentRow = -2;
}

std::string PGSRESSTATUS(const PgsSession& s) { return pq().PQresStatus(pq().PQresultStatus(s.Result.get())); }

std::string PGSERRMSG(const PgsSession& s) { return s.status.message; }

bool PGSBULKREAD(PgsSession& s, bool on) {
    if (!on) {
        leaveBulk(s);
        return true;
    }
    PGconn* c = s.Connection.get();
    const PgsLibrary& f = pq();
    // Only for the rows of a streamed query or COPY, which PGSFETCH reads;
    // and not through TLS or GSS encryption, whose layers may hold data that
    // the socket no longer shows.
    if (c == nullptr || (!s.streamOpen && !s.copyOpen) || f.PQsslInUse == nullptr || f.PQgssEncInUse == nullptr ||
        f.PQsslInUse(c) || f.PQgssEncInUse(c))
        return false;
    if (!bulk_receive::setBulk(f.PQsocket(c), true)) return false;
    s.bulk = true;
    return true;
}

int PGSROLLBACK(PgsSession& s) {
    if (!s.Connection) return -1;
    finishStream(s, true);
    PgResultHandle r(pq().PQexec(s.Connection.get(), "ROLLBACK"));
    return pq().PQresultStatus(r.get()) == PGRES_COMMAND_OK ? 0 : -1;
}

void PGSFINISH(PgsSessionPtr& s) {
    if (!s) return;
    s->Result.reset();
    s->Connection.reset();
    s.reset();
}

int PGSSERVERVERSION(const PgsSession& s) { return s.Connection ? pq().PQserverVersion(s.Connection.get()) : 0; }

}  // namespace pelorix
