/*
 * Opens a database session from a connection string and supplies the base behaviour that server
 * kinds override. Connect resets the parsed settings, fills them again from the string and hands
 * over to the virtual ConnectRaw, whose outcome is read from nSystemID_. Fetch and Getline build
 * rows out of FetchRaw and FieldGet, so a backend supplies only those two. Errors go through
 * LogRuntimeErr, which frees the statement and rolls back before it logs; RuntimeErr then raises
 * the result. The base versions of the virtual operations contact no server: they return fixed
 * codes, empty values or just update local state.
 */
#include "sql/connection.h"

#include "sql/client_lifetime.h"
#include "sql/connection_string.h"
#include "sql/log_file.h"
#include "sql/runtime_error.h"

#include <cstdlib>
#include <fmt/format.h>

namespace pelorix {

bool SR_CONNECTION::lFreezed = false;

SR_CONNECTION::SR_CONNECTION() = default;
SR_CONNECTION::~SR_CONNECTION() = default;

// Each quote inside is written twice and one is put at either end: with a double quote, a"b
// becomes "a""b". An empty text gives just the two enclosing quotes.
std::string quotedText(std::string_view text, char quote) {
    std::string s(1, quote);
    for (char c : text) {
        if (c == quote) s += quote;
        s += c;
    }
    s += quote;
    return s;
}

void traceStatement(SR_CONNECTION& c, std::string_view statement) {
    if (c.lLowLevSqlDbg) SR_LOGFILE(c.cLowLevLogFile, {Value(statement)}, c.lLogDateTime);
}

SR_CONNECTION& SR_CONNECTION::Connect(const ConnectArgs& args) {
    // Cleared ahead of the check for an empty string, so that a call which returns early there
    // does not keep the host, user or password of a former Connect.
    cDSN.clear();
    cUser.clear();
    cPassword.clear();
    cHost.clear();
    recorded_.cDBS.clear();
    recorded_.cDrv.clear();
    cDTB.clear();
    recorded_.cNetLibrary.clear();
    cPort.reset();
    cCharSet.reset();
    recorded_.lCluster = false;
    nRetCode_ = 0;
    recorded_.lAutoCommit = args.autoCommit;
    recorded_.nVersion = args.version;
    cOwner = args.owner;
    recorded_.lCounter = args.counter;
    recorded_.nSizeMaxBuff = args.sizeMaxBuff;
    recorded_.nPreFetch = args.preFetch;
    recorded_.lTrace = args.trace;
    recorded_.nSelMeth = args.selMeth;
    recorded_.nEmptyMode = args.emptyMode;
    recorded_.nDateMode = args.dateMode;

    // The statement trace: QUERYDEBUG for the main session,
    // QUERYDEBUGCOUNTER for the transaction session.
    const char* env = std::getenv(recorded_.lCounter ? "QUERYDEBUGCOUNTER" : "QUERYDEBUG");
    lLowLevSqlDbg = env != nullptr && isYesText(env);

    if (args.connString.empty()) {
        SR_MSGLOGFILE({Value("Invalid connection string : " + args.connString)});
        nRetCode_ = -1;
        return *this;
    }

    ConnectionParams p = parseConnectionString(args.connString);
    cUser = p.user;
    cPassword = p.password;
    cDSN = p.dsn;
    recorded_.cDBS = p.dbs;
    cHost = p.host;
    cPort = p.port;
    recorded_.cDrv = p.drv;
    cCharSet = p.charSet;
    // Changed only when the string gives a value; otherwise the connection keeps the setting it
    // had, unlike the port and the character set, which are overwritten either way.
    if (p.autoCommit) nAutoCommit = *p.autoCommit;
    cDTB = p.dtb;
    recorded_.lCluster = p.cluster;
    // An owner in the connection string wins over the one passed in the arguments.
    if (p.owner) cOwner = *p.owner;
    recorded_.cNetLibrary = p.netLibrary;

    // Zero means not open, so a ConnectRaw override has to set a system id itself to report
    // success.
    nSystemID_ = 0;
    {
        // The block limits this object's life to the ConnectRaw call; it is gone before the lock
        // wait text is built.
        const ConnectUnderWay connecting;
        ConnectRaw(args, trim(args.connString));
    }
    // The number is right-aligned in ten places: a wait time of 1 gives " WAIT " followed by nine
    // blanks and "1".
    recorded_.cLockWait = nSystemID_ == 1 ? " WAIT " + fmt::format("{:>10}", recorded_.nLockWaitTime) : "";
    return *this;
}

void SR_CONNECTION::ConnectRaw(const ConnectArgs&, const std::string&) {
    // A connection kind without a backend cannot open anything.
    nSystemID_ = 0;
    nRetCode_ = -1;
}

int SR_CONNECTION::End() {
    hEnv = false;
    hDbc = false;
    return 0;
}

// The base version only restarts the nIteractions_ count and writes the trace line; RollBack does
// the same.
int SR_CONNECTION::Commit(bool) {
    nIteractions_ = 0;
    traceStatement(*this, "COMMIT");
    return 0;
}

int SR_CONNECTION::RollBack() {
    nIteractions_ = 0;
    traceStatement(*this, "ROLLBACK");
    return 0;
}

ColumnList SR_CONNECTION::IniFields(bool, const std::string&, const std::string&, bool, const std::string&,
                                    const std::string&, const std::string&) {
    return {};
}

int SR_CONNECTION::ExecuteRaw(const std::string&) {
    lResultSet_ = false;
    return -1;
}

int SR_CONNECTION::FetchRaw(bool, const ColumnList&) { return -2; }

// The empty value is static because the caller receives a reference, which has to outlive the
// call.
const Value& SR_CONNECTION::FieldGet(int, const ColumnList&, bool) {
    static const Value none;
    return none;
}

// `row` is resized and filled only when FetchRaw returns 0; on 100 or an error it keeps its former
// contents. FieldGet counts columns from 1, the list from 0, hence the k - 1.
int SR_CONNECTION::Fetch(List* row, bool translate) {
    int rc = FetchRaw(translate, aFields_);
    if (rc == 0 && row != nullptr) {
        row->resize(static_cast<size_t>(nFields_));
        for (int k = 1; k <= nFields_; ++k) (*row)[static_cast<size_t>(k - 1)] = FieldGet(k, aFields_, translate);
    }
    return rc;
}

// Reads the current row without moving to another. A list passed in is enlarged when too short but
// never shortened, so entries beyond the fields survive. The return value is a separate copy of
// that list.
List SR_CONNECTION::Getline(const ColumnList& fields, bool translate, List* row) {
    List out;
    List& target = row != nullptr ? *row : out;
    if (target.size() < fields.size()) target.resize(fields.size());
    for (size_t k = 0; k < fields.size(); ++k) target[k] = FieldGet(static_cast<int>(k + 1), fields, translate);
    return row != nullptr ? *row : out;
}

std::string SR_CONNECTION::LogRuntimeErr(std::string_view message) {
    std::string text = trim(message) + "\r\n" + "Steatment handle  : " + "\r\n" + "Connection handle : " + "\r\n" +
                       "RetCode           : " + tenWide(nRetCode_) + "\r\n";
    // A result still being streamed would make the server refuse the roll-back.
    FreeStatement();
    // Done before the log call, so that a failed roll-back is part of both the logged and the
    // returned text.
    if (RollBack() != 0) text += "RollBack failed: " + LastError() + "\r\n";
    SR_MSGLOGFILE({Value(text), Value(callChainText())});
    return text;
}

void SR_CONNECTION::RuntimeErr(std::optional<std::string> operation, std::string_view message) {
    // The client's status before the rollback that logging the error sends.
    const ClientStatus status = LastClientStatus();
    std::string text = LogRuntimeErr(message);
    // Without an operation, the class name stands in for it as well.
    ErrorRecord rec = sqlErrorRecord(ClassName(), operation.value_or(ClassName()), text);
    rec.subCode = status.code;
    raiseSqlError(std::move(rec));
}

// Without an open session the answer is no at once, and no question is sent.
bool SR_CONNECTION::SessionAlive(int seconds) {
    if (!hDbc) return false;
    // Only the cut: a question that gets no answer needs no cancelling.
    IdleWatch bound(std::chrono::seconds(seconds), std::chrono::seconds(0), {{}, Interrupts().cut});
    const bool answered = CheckSession();
    // An answer alone is not enough: if the watch has cut the connection meanwhile, the session is
    // unusable and counts as dead.
    return answered && !bound.cutOff();
}

void SR_CONNECTION::PrepareSession(SR_CONNECTION&, bool, const std::string&) {}

std::string SR_CONNECTION::CatalogStatement(const std::string&) const { return ""; }

std::string SR_CONNECTION::QuoteIdentifier(std::string_view exactName) const {
    return quotedText(exactName, IdentifierQuote());
}

// Runs the backend's estimate statement in array mode and takes the first value of the first row.
// No statement, a failed one, an empty result or a value that is not a number all give nullopt, so
// callers need no error handling of their own for these.
std::optional<uint64_t> SR_CONNECTION::EstimatedRows(std::string_view exactName) {
    const std::string statement = RowEstimateStatement(exactName);
    if (statement.empty()) return std::nullopt;
    List rows;
    ExecArgs a;
    // A refused statement then comes back as ok false; the catch below deals with an ErrorBreak
    // raised in spite of that.
    a.raiseOnError = false;
    a.fetch = true;
    a.rows = &rows;
    try {
        BreakOnError quiet;
        if (!Exec(statement, a).ok) return std::nullopt;
    } catch (const ErrorBreak&) {
        return std::nullopt;  // the figure is only shown; the table goes on without it
    }
    if (rows.empty() || !rows[0].isList() || rows[0].list().empty() || !rows[0].list()[0].isNumber())
        return std::nullopt;
    const double estimate = rows[0].list()[0].toDouble();
    // PostgreSQL keeps -1 (and older servers 0) for a table never analysed.
    if (!(estimate >= 1)) return std::nullopt;
    // Rounds to the nearest whole number by adding a half and cutting off: 1234.6 becomes 1235,
    // 1234.4 becomes 1234. The test before it also turns away a NaN, for which the comparison is
    // false, so the cast never sees one.
    return static_cast<uint64_t>(estimate + 0.5);
}

}  // namespace pelorix
