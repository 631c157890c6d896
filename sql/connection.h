// SR_CONNECTION: one connection to a database server and the operations that
// every server kind shares (connection-string parsing, statement execution
// with row delivery, fetching, the catalog listing, error raising). Each
// server kind derives its class (SR_MYSQL, SR_PGS, SR_FIREBIRD) in its own
// folder below sql/ and overrides the virtual operations that talk to its
// client library, and those that say what differs between servers: the
// identifier quote, the catalog statement, the session statements and the
// column types of the management tables.
#pragma once

#include "base/code_page.h"
#include "base/value.h"
#include "sql/cell_value.h"
#include "sql/column_description.h"
#include "sql/export_report.h"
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

struct RowTarget;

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
    // File mode: the code page the table's text is written in and that the
    // table declares. nullptr: the backend's own (code page 1252, or what a
    // Firebird connection's charset delivers).
    const CodePage* codePage = nullptr;
    // File mode: the statement is the user's own and runs exactly as given;
    // no backend wraps it into another (PostgreSQL then streams its rows
    // instead of reading them by COPY).
    bool statementAsGiven = false;
};

// How a backend hands a table's text over: in `page` (nullptr: a page the
// table cannot declare), or not at all (ok false, the reason in `why`).
struct TextDelivery {
    bool ok = true;
    const CodePage* page = nullptr;
    std::string why;
};

// How long a cancelled statement is given to end before its connection is cut.
inline constexpr int kCancelGraceSeconds = 30;

struct ExecResult {
    int code = 0;          // the backend's result code (0/1 success, 100 no data), -1 no statement
    bool ok = true;        // false when the statement or the delivery of its rows failed
    std::string error;     // why, when not ok
    ExportReport report;   // file mode
    bool idleCancelled = false;  // file mode: failed because the server sent nothing for the idle limit
    std::string cause;           // file mode: why, in one line: the lines of `error` before the handle lines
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

    // ---- values parsed from the connection string (Connect sets them)
    std::string cHost, cDTB, cOwner;  // cOwner ends with "." when not empty
    std::optional<long long> cPort;
    std::optional<std::string> cCharSet;

    // ---- session state: set up by the registry and the session setup,
    // switched by callers
    std::unique_ptr<SR_CONNECTION> oSqlTransact;  // the second session (type codes below 50)
    int nConnectionType = 0;
    int nID = 0;
    bool lQueryOnly = false;
    static bool lFreezed;  // shared by all connections: Exec and Execute do nothing
    bool lLowLevSqlDbg = false;
    std::string cLowLevLogFile = "sqltrace.log";
    bool lLogDateTime = false;
    long long nTimeTraceMin = 1000;  // hundredths of a second
    int nLogMode = 0;
    long long nAutoCommit = 0;  // commit after so many changing statements; 0 off
    int nMaxTextLines = 100;
    bool lShowTxtMemo = false;
    bool lUseSequences = true;
    bool lComments = true;
    std::string cMgmntVers;
    // Field modifiers read at connect: table -> rows {name, type, prec, dec}.
    std::vector<std::pair<std::string, List>> aFieldModifier;
    int nTCCompat = 0;

    // ---- read-only: assigned only by the connection's own operations
    int nSystemID() const { return nSystemID_; }  // the backend descriptor's system id; 0 = open failed
    const std::string& cSystemName() const { return cSystemName_; }
    const std::string& cSystemVers() const { return cSystemVers_; }
    const std::string& cTargetDB() const { return cTargetDB_; }
    int nRetCode() const { return nRetCode_; }
    int nFields() const { return nFields_; }
    const ColumnList& aFields() const { return aFields_; }
    bool lResultSet() const { return lResultSet_; }
    long long nMiliseconds() const { return nMiliseconds_; }
    long long nIteractions() const { return nIteractions_; }
    long long nTransacCount() const { return nTransacCount_; }
    const std::string& cLastComm() const { return cLastComm_; }
    const std::string& cSQLError() const { return cSQLError_; }
    const std::string& cResult() const { return cResult_; }

    // ---- kept because they belong to the class's documented surface, though
    // nothing in this program reads them: copies of Connect's arguments, keys
    // of the connection string the three backends do not use, and switches
    // of machinery this program does not have (constants, never switched).
    struct Recorded {
        bool lAutoCommit = false, lCounter = false, lTrace = false;
        int nVersion = 1, nSizeMaxBuff = 4000, nPreFetch = 0, nSelMeth = 0, nEmptyMode = 0, nDateMode = 0;
        std::string cDBS, cDrv, cNetLibrary;
        bool lCluster = false;
        std::string cLockWait;  // " WAIT " and the lock wait time for Oracle servers
        int nLockWaitTime = 1;
    };
    const Recorded& recorded() const { return recorded_; }
    static constexpr bool lTraceToDBF = false, lTraceToScreen = false;
    static constexpr bool lNative = true, lHistEnable = true;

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
    // File mode: writes the current row's values into the record `rec` as
    // `target` plans them. By default each cell of RowValues goes through
    // its column's put; a backend may hand its texts to the columns' text
    // puts without making cells. What a put cannot write whole is counted;
    // a value that cannot be written, or a row without values, raises.
    virtual void PutRow(char* rec, const RowTarget& target);
    // File mode: the values of the current row as cells, indexed like
    // aFields; only the entries of `columns` (indexes into aFields, the
    // columns that are written) need to be filled. They stay valid until the
    // next fetch. The backend adds to `counts` what its own conversion of a
    // value cannot keep. A value that cannot be read raises the SQL error;
    // empty when no row is current or this kind has no file mode.
    virtual std::span<const CellValue> RowValues(std::span<const size_t> columns, ExportCounts& counts) {
        (void)columns;
        (void)counts;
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
    // Readies the session to hand a table's text over in the chosen page
    // (nullptr: none chosen) and says which page that is. Called in file
    // mode just before the table's statement: the page belongs to the
    // export, not to the connection, whose own statements (the catalog, the
    // names sent back in a statement) keep the session's encoding. A
    // backend may also choose here how it reads the rows of that statement,
    // by a statement of its own around it unless `statementAsGiven`.
    virtual TextDelivery DeliverTextIn(const CodePage* chosen, bool statementAsGiven) {
        (void)statementAsGiven;
        return {true, chosen ? chosen : &cp1252(), {}};
    }
    // The character that encloses an identifier.
    virtual char IdentifierQuote() const { return '"'; }
    // The statement whose one value is the server's estimate of the rows of
    // table `exactName`, as its catalog keeps it (never a count of the rows);
    // empty when this kind keeps none. It cannot fail for a table that exists.
    virtual std::string RowEstimateStatement(std::string_view exactName) const {
        (void)exactName;
        return {};
    }
    // That estimate; none when the kind or the catalog has none (a table
    // never analysed), or the statement failed.
    std::optional<uint64_t> EstimatedRows(std::string_view exactName);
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

    // Not readable outside the connection classes: user and password, the
    // DSN key of the string, and the whole (trimmed) connection string as
    // stored by the backend after a successful open.
    std::string cUser, cPassword, cDSN, cConnect;
    // The backend's session and statement handles: whether a session is open
    // (hDbc), and whether a statement with a result is open (hStmt).
    bool hDbc = false, hEnv = false, hStmt = false;
    uint64_t uSid = 0;  // server-side session id (GetConnectionID)

    int nSystemID_ = 0;
    std::string cSystemName_, cSystemVers_, cTargetDB_;
    int nRetCode_ = 0;
    int nFields_ = 0;
    ColumnList aFields_;
    bool lResultSet_ = true;
    long long nMiliseconds_ = 0;
    long long nIteractions_ = 0, nTransacCount_ = 0;
    std::string cLastComm_, cSQLError_, cResult_;
    Recorded recorded_;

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
