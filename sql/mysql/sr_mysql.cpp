#include "sql/mysql/sr_mysql.h"

#include "sql/log_file.h"
#include "sql/mysql/mysql_backend.h"
#include "sql/session_setup.h"
#include "sql/socket_liveness.h"

namespace pelorix {

namespace {
constexpr const char* kCrLf = "\r\n";

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
}  // namespace

std::unique_ptr<SR_CONNECTION> makeMySqlConnection() { return std::make_unique<SR_MYSQL>(); }

SR_MYSQL::SR_MYSQL() = default;
SR_MYSQL::~SR_MYSQL() = default;  // the session closes with its owner

void SR_MYSQL::ConnectRaw(const ConnectArgs& args, const std::string& trimmedConnString) {
    session_ = MYSCONNECT(cHost, cUser, cPassword, cDTB, cPort, {});
    (void)args;
    const int status = session_ ? MYSSTATUS(*session_) : -1;
    if (status != 0 && status != 1) {
        nRetCode = status;
        nSystemID = 0;
        std::string why = session_ ? MYSERRMSG(*session_) : "the client library could not create a connection";
        SR_MSGLOGFILE({Value("Connection Error"), Value(why)});
        MYSFINISH(session_);
        return;
    }
    cConnect = trimmedConnString;
    hStmt = false;
    hDbc = true;
    const unsigned long version = MYSVERS(*session_);
    const std::string versionText = std::to_string(version);
    if (!lQueryOnly && version < kMySqlMinimumVersion) {
        SR_MSGLOGFILE({Value("Connection Error: MySQL version not supported : " + versionText + " / minimun is " +
                             std::to_string(kMySqlMinimumVersion))});
        End();
        nSystemID = 0;
        nRetCode = -1;
        return;
    }
    cSystemName = "MySql Native";
    cSystemVers = versionText;
    nSystemID = kMySqlBackend.systemId;
    cTargetDB = upperAscii(cSystemName);
    uSid = MYSGETCONNID(*session_);
    // Streamed results keep the server waiting while rows are written out.
    MYSEXEC(*session_, "SET SESSION net_write_timeout = " + std::to_string(kMySqlNetWriteTimeout));
    MYSCLEAR(*session_);
}

int SR_MYSQL::End() {
    Commit(true);
    FreeStatement();
    if (hDbc) MYSFINISH(session_);
    return SR_CONNECTION::End();
}

std::string SR_MYSQL::LastError() {
    const std::string err = session_ ? MYSERRMSG(*session_) : "";
    std::string s = "(" + std::to_string(nRetCode) + ") ";
    return hStmt ? s + err + " - " + err : s + err;
}

int SR_MYSQL::Commit(bool noLog) {
    SR_CONNECTION::Commit(noLog);
    if (session_) nRetCode = MYSCOMMIT(*session_);
    return nRetCode;
}

int SR_MYSQL::RollBack() {
    SR_CONNECTION::RollBack();
    if (session_) nRetCode = MYSROLLBACK(*session_);
    return nRetCode;
}

ColumnList SR_MYSQL::IniFields(bool reselect, const std::string& table, const std::string& statement, bool loadCache,
                               const std::string& where, const std::string& recnoName, const std::string&) {
    if (reselect) {
        std::string sql = !statement.empty() ? statement
                          : loadCache        ? "SELECT A.* FROM " + table + " A " + where + " ORDER BY A." + recnoName
                                             : "SELECT A.* FROM " + table + " A  WHERE 1 = 0";
        if (lComments) sql += !statement.empty() ? " /* Open Workarea with custom SQL command */" : " /* Open Workarea */";
        int rc = Execute(sql, false);
        if (rc != 0 && rc != 1) return {};
    }
    if (!session_ || MYSRESULTSTATUS(*session_) != 0)
        RuntimeErr({}, std::string("SqlNumResultCols Error") + kCrLf + kCrLf + "Last command sent to database : " +
                           kCrLf + cLastComm);
    nFields = MYSCOLS(*session_);
    aFields = MYSQUERYATTR(*session_);
    for (size_t i = 0; i < aFields.size(); ++i) aFields[i].Position = static_cast<int>(i + 1);
    aLogicalCoerced.assign(aFields.size(), 0);
    if (reselect && !loadCache) FreeStatement();
    return aFields;
}

int SR_MYSQL::ExecuteRaw(const std::string& statement) {
    size_t b = 0;
    while (b < statement.size() && statement[b] == ' ') ++b;
    const std::string head = upperAscii(std::string_view(statement).substr(b, 6));
    lResultSet = startsWith(head, "SELECT") || startsWith(head, "SHOW ");
    if (!session_) return -1;
    MYSEXEC(*session_, statement);
    hStmt = true;
    lineLoaded_ = false;
    return MYSRESULTSTATUS(*session_);
}

void SR_MYSQL::FreeStatement() {
    if (hStmt && session_) MYSCLEAR(*session_);
    hStmt = false;
    lineLoaded_ = false;
}

int SR_MYSQL::FetchRaw(bool, const ColumnList&) {
    nRetCode = -1;
    if (!hStmt || !session_)
        RuntimeErr({}, std::string("MySQLFetch - Invalid cursor state") + kCrLf + kCrLf +
                           "Last command sent to database : " + kCrLf + cLastComm);
    nRetCode = MYSFETCH(*session_);
    lineLoaded_ = false;
    return nRetCode;
}

const Value& SR_MYSQL::FieldGet(int col, const ColumnList& fields, bool translate) {
    static const Value none;
    if (!lineLoaded_) {
        aCurrLine.resize(fields.size());
        RowCounters counters{&aLogicalCoerced};
        if (!session_ ||
            MYSLINEPROCESSED(*session_, 4096, fields, lQueryOnly, nSystemID, translate, aCurrLine, counters) != 0) {
            for (Value& v : aCurrLine) v = Value();
        }
        lineLoaded_ = true;
    }
    if (col < 1 || static_cast<size_t>(col) > aCurrLine.size()) return none;
    return aCurrLine[static_cast<size_t>(col - 1)];
}

std::optional<std::string_view> SR_MYSQL::ColumnText(int col) {
    if (!session_) return std::nullopt;
    const MySqlSession& s = *session_;
    if (s.row == nullptr || col < 1 || col > s.columnCount) return std::nullopt;
    const char* p = s.row[col - 1];
    if (p == nullptr) return std::nullopt;
    return std::string_view(p, s.lengths[col - 1]);
}

std::span<const std::string_view> SR_MYSQL::RowTexts(std::span<const size_t>) {
    if (!session_ || session_->row == nullptr) return {};
    const MySqlSession& s = *session_;
    rowTexts_.resize(static_cast<size_t>(s.columnCount));
    for (int i = 0; i < s.columnCount; ++i)
        rowTexts_[static_cast<size_t>(i)] =
            s.row[i] != nullptr ? std::string_view(s.row[i], s.lengths[i]) : std::string_view();
    return rowTexts_;
}

void SR_MYSQL::StreamInBulk(bool on) {
    if (session_) MYSBULKREAD(*session_, on);
}

int SR_MYSQL::KillConnectionID(uint64_t id) {
    return session_ ? MYSKILLCONNID(*session_, static_cast<unsigned long>(id)) : -1;
}

std::string SR_MYSQL::CatalogStatement(const std::string&) const { return "show tables"; }

void SR_MYSQL::PrepareSession(SR_CONNECTION&, bool, const std::string&) {
    sessionExec(*this, "set session autocommit=0;", true);
    sessionExec(*this, "set session sql_mode = 'PIPES_AS_CONCAT'", true);
    sessionExec(*this, "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED", true);
}

void SR_MYSQL::PrepareMinimalSession() {
    sessionExec(*this, "set session autocommit=0;", false);
    sessionExec(*this, "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED", false);
}

SessionInterrupts SR_MYSQL::Interrupts() {
    if (!session_ || !session_->client) return {};
    const my_socket fd = MYSSOCKET(*session_);
    SessionInterrupts out;
    out.cancel = [host = cHost, user = cUser, password = cPassword, port = cPort, id = uSid] {
        MYSKILLQUERY(host, user, password, port, static_cast<unsigned long>(id));
    };
    if (fd != static_cast<my_socket>(MARIADB_INVALID_SOCKET)) out.cut = [fd] { socket_liveness::cut(fd); };
    return out;
}

bool SR_MYSQL::CheckSession() { return session_ && MYSPING(*session_) == 0; }

ClientStatus SR_MYSQL::LastClientStatus() const { return session_ ? session_->status : ClientStatus{}; }

}  // namespace pelorix
