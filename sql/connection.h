// SR_CONNECTION: one connection to a database server and the operations that
// every server kind shares (connection-string parsing, statement execution
// with row delivery, fetching, the catalog listing, error raising). Each
// server kind derives its class (SR_MYSQL, SR_PGS, SR_FIREBIRD) in its own
// folder below sql/ and overrides the virtual operations that talk to its
// client library, and those that say what differs between servers: the
// identifier quote, the catalog statement, the session statements and the
// column types of the management tables.
#pragma once

#include "base/value.h"
#include "sql/column_description.h"
#include "sql/idle_watch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix {

class WorkArea;
enum class PutResult;

// The sixteen arguments of Connect/ConnectRaw, with the defaults the
// registry passes.
struct ConnectArgs {
    std::string dsn;
    std::string user;
    std::string password;
    int version = 1;
    std::string owner;
    int sizeMaxBuff = 4000;
    bool trace = false;
    std::string connString;
    int preFetch = 50;
    std::string targetName = "ANSI";
    int selMeth = 0;
    int emptyMode = 0;
    int dateMode = 0;
    bool counter = false;
    bool autoCommit = false;
    std::optional<int> timeout;
};

// Per-column count of a conversion problem in one exported table.
struct ColumnCount {
    std::string column;
    uint64_t count = 0;
    bool operator==(const ColumnCount&) const = default;
};

// What an export into a table file did.
struct ExportReport {
    uint64_t rows = 0;                       // records appended
    std::vector<ColumnCount> overflow;       // numbers written as asterisks
    std::vector<ColumnCount> logicalCoerced; // values other than 0, 1, empty turned into logicals
    std::vector<ColumnCount> invalidDates;   // dates a table file cannot hold, written as empty dates
    std::vector<ColumnCount> replacedChars;  // characters outside code page 1252 written as "?"
    bool sizeWarning = false;                // the table file passed 2 GB
    uint64_t dataBytes = 0;                  // size of the table file (header and records)
};

// Arguments of Exec after the statement; the defaults are those of a call
// that gives only the statement.
struct ExecArgs {
    bool raiseOnError = true;
    bool fetch = false;
    List* rows = nullptr;                    // array mode: rows are stored here
    std::optional<std::string> outputFile;   // file mode: rows are appended to this table file
    std::optional<std::string> alias;        // default: name part of the output file
    int64_t rowLimit = 99999999999999LL;
    bool skipRecno = false;
    std::optional<std::string> recnoName;    // default SR_RECNONAME()
    std::optional<std::string> deletedName;  // default SR_DELETEDNAME()
    std::optional<bool> translate;
    std::optional<int> logMode;              // default nLogMode
    std::string logType = "01";
    // File mode: the name used for this table in log lines (default: the
    // name part of the output file).
    std::string tableLabel;
    // File mode: called after every `progressEvery` rows with the number of
    // rows written so far.
    std::function<void(uint64_t)> onProgress;
    uint64_t progressEvery = 10000;
    // File mode: when nothing arrives from the server for this many seconds
    // (0: no limit), the statement is cancelled and the table fails with
    // idleCancelled set; when it has not ended kCancelGraceSeconds later (a
    // server that does not answer), the session's connection is cut.
    int idleLimitSeconds = 0;
};

// How long a cancelled statement is given to end before its connection is cut.
inline constexpr int kCancelGraceSeconds = 30;

struct ExecResult {
    int code = 0;          // the backend's result code (0/1 success, 100 no data), -1 no statement
    bool ok = true;        // false when the statement or the delivery of its rows failed
    std::string error;     // why, when not ok
    ExportReport report;   // file mode
    bool idleCancelled = false;  // file mode: failed because the server sent nothing for the idle limit
    explicit operator bool() const { return ok; }
};

// Column types the management tables use on a server kind.
struct ManagementTypes {
    std::string longText = "TEXT";          // QUERY_ of SR_MGMNTLOGCHG
    std::string counter = "DECIMAL(12)";    // SPID_, WPID_, COST_ of SR_MGMNTLOGCHG
    std::string processId = "DECIMAL(8)";   // SPID_ of SR_MGMNTLOCKS
};

// The status of a client library after a call, as its backend reads it at
// its one boundary: the client's error number (0: none), its SQLSTATE when
// it has one, and its message.
struct ClientStatus {
    int code = 0;
    std::string state;
    std::string message;
    bool failed() const { return code != 0; }
};

// One table of the catalog: the normalised name (trimmed, upper case, in the
// program's code page) and the name exactly as the server's catalog holds
// it, in the session's encoding: the name a statement sends. (A name with
// characters the code page lacks has them as "?" in both: no table file can
// be named after it.)
struct CatalogTable {
    std::string name;
    std::string exactName;
    bool operator==(const CatalogTable&) const = default;
};

class SR_CONNECTION {
public:
    SR_CONNECTION();
    virtual ~SR_CONNECTION();
    SR_CONNECTION(const SR_CONNECTION&) = delete;
    SR_CONNECTION& operator=(const SR_CONNECTION&) = delete;

    virtual std::string ClassName() const { return "SR_CONNECTION"; }

    // ---- members filled from the connection string and by the backend
    std::string cHost, cDTB, cDBS, cDrv, cNetLibrary, cOwner;
    std::optional<long long> cPort;
    std::optional<std::string> cCharSet;
    int nSystemID = 0;       // the backend descriptor's system id; 0 = open failed
    std::string cSystemName, cSystemVers, cTargetDB;
    int nRetCode = 0;
    bool hDbc = false;       // a backend session is open
    bool hEnv = false;
    bool hStmt = false;      // a statement (result) is open
    int nFields = 0;
    ColumnList aFields;
    uint64_t uSid = 0;
    std::unique_ptr<SR_CONNECTION> oSqlTransact;
    int nConnectionType = 0;
    int nID = 0;
    bool lQueryOnly = false;
    bool lResultSet = true;
    static bool lFreezed;    // shared by all connections
    bool lLowLevSqlDbg = false;
    std::string cLowLevLogFile = "sqltrace.log";
    bool lLogDateTime = false;
    bool lTraceToDBF = false, lTraceToScreen = false;
    long long nTimeTraceMin = 1000;   // hundredths of a second
    long long nMiliseconds = 0;
    int nLogMode = 0;
    long long nAutoCommit = 0, nIteractions = 0, nTransacCount = 0;
    std::string cLastComm, cSQLError, cResult;
    int nMaxTextLines = 100;
    bool lShowTxtMemo = false;
    bool lUseSequences = true;
    std::string cMgmntVers;
    bool lAutoCommit = false, lCounter = false, lTrace = false;
    int nVersion = 1, nSizeMaxBuff = 4000, nPreFetch = 0, nSelMeth = 0, nEmptyMode = 0, nDateMode = 0;
    std::string cLockWait;
    int nLockWaitTime = 1;
    bool lNative = true, lComments = true, lHistEnable = true;
    bool lCluster = false;
    std::string cTablespaceData, cTablespaceIndex, cTablespaceLob;
    // Field modifiers read at connect: table -> rows {name, type, prec, dec}.
    std::vector<std::pair<std::string, List>> aFieldModifier;
    int nTCCompat = 0;
    // Per column of the current result: values other than 0, 1 and empty that
    // were turned into logicals.
    std::vector<uint64_t> aLogicalCoerced;
    // ... dates a table file cannot hold (BC, infinity, years above 9999)
    // that were written as empty dates;
    std::vector<uint64_t> aInvalidDates;
    // ... characters outside code page 1252 that were written as "?".
    std::vector<uint64_t> aReplacedChars;

    // ---- opening
    // Parses the connection string and opens the session through ConnectRaw;
    // success is nSystemID != 0.
    SR_CONNECTION& Connect(const ConnectArgs& args);
    virtual void ConnectRaw(const ConnectArgs& args, const std::string& trimmedConnString);

    // ---- plain operations
    virtual std::string RPCTalk() { return ""; }
    virtual int End();
    virtual std::string GetInfo() { return ""; }
    virtual int SetOptions(int, int) { return 0; }
    virtual std::string GetOptions() { return ""; }
    virtual std::string LastError() { return ""; }
    virtual int Commit(bool noLog = false);
    virtual int RollBack();
    int AllocStatement() { return 0; }
    int SetStmtOptions(int, int) { return 0; }

    // ---- statements
    virtual ColumnList IniFields(bool reselect, const std::string& table = "", const std::string& statement = "",
                                 bool loadCache = false, const std::string& where = "",
                                 const std::string& recnoName = "", const std::string& deletedName = "");
    virtual int ExecuteRaw(const std::string& statement);
    // Runs a statement; with args.fetch delivers its rows into args.rows
    // (array mode), into the table file args.outputFile (file mode) or into
    // cResult (text mode). File mode never raises: any failure (statement
    // refused, table not creatable, lost connection, fetch error) is logged
    // and returned with ok false.
    ExecResult Exec(const std::string& statement, ExecArgs args = {});
    // Runs a statement without fetching; raises "SQLExecDirect Error" on failure
    // when told to. Returns the backend's code.
    int Execute(const std::string& statement, bool raiseOnError = true);
    virtual void FreeStatement() { hStmt = false; }
    // Moves to the next row: 0 a row is current, 100 no more rows, -2 error.
    int Fetch(List* row = nullptr, bool translate = true);
    virtual int FetchRaw(bool translate, const ColumnList& fields);
    // The converted value of column `col` (1-based) of the current row.
    virtual const Value& FieldGet(int col, const ColumnList& fields, bool translate = true);
    // The export's typed path: whether this backend hands out the current
    // row's values as the server's text, and the text of column `col`
    // (1-based; nullopt for NULL). The text stays valid until the next fetch.
    virtual bool HasColumnText() const { return false; }
    virtual std::optional<std::string_view> ColumnText(int) { return std::nullopt; }
    // Puts column `k` (0-based; described by `d`) of the current row into
    // field `pos` of `wa` on the typed path, as putColumnText does (its
    // outcome in `result` and `coercedLogical`). The default writes
    // ColumnText by the value class; a backend whose text needs more (code
    // page, other spellings) puts it itself. False (nothing written): the
    // caller falls back to FieldGet and FIELDPUT.
    virtual bool PutColumn(WorkArea& wa, int pos, const ColumnDescription& d, size_t k, PutResult& result,
                           bool& coercedLogical);
    // The typed path's fastest form: the texts of the current row at once
    // (index: column position - 1; NULL as an empty text), valid until the
    // next fetch, ready for the value class's rule. `columns` (indexes into
    // aFields) are the ones that will be read; a backend that converts texts
    // converts only those. Empty when this backend has no such form (then
    // PutColumn is asked per value).
    virtual std::span<const std::string_view> RowTexts(std::span<const size_t> columns) {
        (void)columns;
        return {};
    }
    // The rows of the open result are about to be read in bulk (true) or no
    // longer (false): a backend may then let its reads wait for more data at
    // a time. Nothing changes in what is read.
    virtual void StreamInBulk(bool) {}
    virtual int MoreResults() { return -1; }
    virtual List Getline(const ColumnList& fields, bool translate = true, List* row = nullptr);

    // Logs, rolls back and raises the SQL error; does not return.
    [[noreturn]] void RuntimeErr(std::optional<std::string> operation = {}, std::string_view message = "RunTimeError");
    // The same without raising: logs, rolls back and returns the error text.
    std::string LogRuntimeErr(std::string_view message);

    // ---- catalog
    std::vector<std::string> ListCatTables(std::optional<std::string> owner = {});
    std::vector<CatalogTable> ListCatTablesExact(std::optional<std::string> owner = {});
    virtual std::vector<List> DriverCatTables() { return {}; }
    // The identifier quoted for this server: enclosed in its quote character,
    // which is doubled inside (`name` for MySQL, "name" for the others).
    std::string QuoteIdentifier(std::string_view exactName) const;

    // ---- what differs between server kinds
    // Text of the program's code page (1252) as this session's statements
    // carry it: unchanged where the session speaks that code page.
    virtual std::string SessionText(std::string_view programText) const { return std::string(programText); }
    // The character that encloses an identifier.
    virtual char IdentifierQuote() const { return '"'; }
    // The statement that lists the tables of the database, of `owner` (no
    // trailing ".") when not empty; empty when the kind has no such statement.
    virtual std::string CatalogStatement(const std::string& owner) const;
    // Statements that prepare this session after connecting. `main` is the
    // connection being set up (this one, or the one whose companion this is);
    // `owner` prefixes the management tables. A refused statement whose
    // failure matters raises the SQL error.
    virtual void PrepareSession(SR_CONNECTION& main, bool isMain, const std::string& owner);
    // The same for a query-only connection (no management tables).
    virtual void PrepareMinimalSession() {}
    virtual ManagementTypes MgmntTypes() const { return {}; }
    // The status the client library reported last (code 0 when none).
    virtual ClientStatus LastClientStatus() const { return {}; }

    uint64_t GetConnectionID() const { return uSid; }
    virtual int KillConnectionID(uint64_t) { return -1; }

    // ---- liveness
    // What an IdleWatch may do to this session from another thread: cancel
    // its running statement, cut its connection (empty: nothing).
    virtual SessionInterrupts Interrupts() { return {}; }
    // Whether the session still answers, asked in this server's own way
    // (CheckSession). When no answer comes within `seconds` the connection
    // is cut and the answer is no.
    bool SessionAlive(int seconds);

protected:
    // One round trip that any session of this server answers; true when it
    // was answered. A connection kind without a backend has no session.
    virtual bool CheckSession() { return false; }

    std::string cUser, cPassword, cDSN, cConnect;

private:
    ExecResult execFileMode(const std::string& statement, const ExecArgs& args, ExecResult res);
    void execArrayMode(const ExecArgs& args, ExecResult& res);
    void execTextMode(ExecResult& res);
    // Statement failed in array/text mode delivery or execution.
    bool fetchFailed(const ExecArgs& args, ExecResult& res, int code, const std::string& statement);
};

// The text enclosed in `quote`, a quote inside doubled: the quoting of SQL
// string literals and quoted identifiers.
std::string quotedText(std::string_view text, char quote);
// The text as a standard SQL string literal: in single quotes, a quote inside
// doubled. (Not for MySQL, where a backslash escapes by default.)
inline std::string sqlStringLiteral(std::string_view text) { return quotedText(text, '\''); }

// Writes `statement` to the statement trace when that is on.
void traceStatement(SR_CONNECTION& c, std::string_view statement);

}  // namespace pelorix
