/*
 * Runs a connection over the MYS* session routines: statements go out, rows stream back one at a
 * time, and their values are read through FieldGet or written straight into a table record by
 * PutRow. ExecuteRaw opens a result, IniFields describes its columns, and FetchRaw must make a row
 * current before either reader is used. The column descriptions, their flags and the put plan
 * belong together, so IniFields replaces the first two and discards the plan. Once DeliverTextIn
 * has chosen a page, results arrive in UTF-8 and PutRow converts character values into that page.
 */
#include "sql/mysql/sr_mysql.h"
#include "sql/column_put.h"
#include "sql/statement_head.h"

#include "sql/log_file.h"
#include "sql/mysql/mysql_backend.h"
#include "sql/mysql/mysql_columns.h"
#include "sql/session_setup.h"
#include "sql/socket_liveness.h"

#include <algorithm>
#include <cstdint>
#include <utility>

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
    textPage_ = nullptr;  // a new session sends its results in latin1
    (void)args;
    // A session that could not be created counts as status -1, so it leaves by the same path as a
    // refused connection.
    const int status = session_ ? MYSSTATUS(*session_) : -1;
    if (status != 0 && status != 1) {
        nRetCode_ = status;
        nSystemID_ = 0;
        // The message is copied out first because MYSFINISH releases the session that holds it.
        std::string why = session_ ? MYSERRMSG(*session_) : "the client library could not create a connection";
        SR_MSGLOGFILE({Value("Connection Error"), Value(why)});
        MYSFINISH(session_);
        return;
    }
    cConnect = trimmedConnString;
    hStmt = false;
    hDbc = true;
    // The client library packs the version into one number, major * 10000 + minor * 100 + patch,
    // so 8.0.36 arrives as 80036 and a plain comparison is enough.
    const unsigned long version = MYSVERS(*session_);
    const std::string versionText = std::to_string(version);
    if (!lQueryOnly && version < kMySqlMinimumVersion) {
        SR_MSGLOGFILE({Value("Connection Error: MySQL version not supported : " + versionText + " / minimun is " +
                             std::to_string(kMySqlMinimumVersion))});
        // End() closes the session only because hDbc is already true. Its commit overwrites
        // nRetCode_, so the -1 has to be stored afterwards.
        End();
        nSystemID_ = 0;
        nRetCode_ = -1;
        return;
    }
    cSystemName_ = "MySql Native";
    cSystemVers_ = versionText;
    nSystemID_ = kMySqlBackend.systemId;
    cTargetDB_ = upperAscii(cSystemName_);
    uSid = MYSGETCONNID(*session_);
    // Streamed results keep the server waiting while rows are written out.
    MYSEXEC(*session_, "SET SESSION net_write_timeout = " + std::to_string(kMySqlNetWriteTimeout));
    // The setting went through MYSEXEC directly, so hStmt is still false and FreeStatement would
    // skip it; the session is cleared here instead.
    MYSCLEAR(*session_);
}

// MYSFINISH comes after the commit and FreeStatement because both work through the session.
int SR_MYSQL::End() {
    Commit(true);
    FreeStatement();
    if (hDbc) MYSFINISH(session_);
    return SR_CONNECTION::End();
}

// With a statement open the client message appears twice: code -1 and message X give "(-1) X - X",
// otherwise "(-1) X".
std::string SR_MYSQL::LastError() {
    const std::string err = session_ ? MYSERRMSG(*session_) : "";
    std::string s = "(" + std::to_string(nRetCode_) + ") ";
    return hStmt ? s + err + " - " + err : s + err;
}

// Without a session nRetCode_ keeps its earlier value, or whatever the base class left there, and
// that is what the caller gets.
int SR_MYSQL::Commit(bool noLog) {
    SR_CONNECTION::Commit(noLog);
    if (session_) nRetCode_ = MYSCOMMIT(*session_);
    return nRetCode_;
}

int SR_MYSQL::RollBack() {
    SR_CONNECTION::RollBack();
    if (session_) nRetCode_ = MYSROLLBACK(*session_);
    return nRetCode_;
}

ColumnList SR_MYSQL::IniFields(bool reselect, const std::string& table, const std::string& statement, bool loadCache,
                               const std::string& where, const std::string& recnoName, const std::string&) {
    // A given statement wins over the table name. For a table, loadCache selects the rows in
    // record order, while the WHERE 1 = 0 form returns no rows and serves only to describe the
    // columns. Without reselect, the result that is already open is described.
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
                           kCrLf + cLastComm_);
    nFields_ = MYSCOLS(*session_);
    aFields_ = MYSQUERYATTR(*session_, &unmapped_, &characters_);
    if (textPage_ != nullptr) toPageFields();
    // The put plan holds column numbers and flags taken from the previous descriptions, so it is
    // dropped here and PutRow builds a new one.
    puts_.clear();
    putsFor_ = nullptr;
    // Positions count from 1; planPuts subtracts the 1 again to index the client's row.
    for (size_t i = 0; i < aFields_.size(); ++i) aFields_[i].Position = static_cast<int>(i + 1);
    // With loadCache the result stays open so that its rows can be fetched.
    if (reselect && !loadCache) FreeStatement();
    return aFields_;
}

TextDelivery SR_MYSQL::DeliverTextIn(const CodePage* chosen, bool statementAsGiven) {
    nextAsGiven_ = statementAsGiven;
    // Every page, 1252 included, is made on our side from UTF-8: a latin1
    // session would turn what the page lacks into "?" where nobody can
    // count it.
    const CodePage* page = chosen != nullptr ? chosen : &cp1252();
    // The character set is sent only on the first choice of a page in a session; later calls just
    // swap the page. On failure textPage_ stays null, so another call tries again.
    if (session_ && textPage_ == nullptr) {
        MYSEXEC(*session_, std::string("SET character_set_results = ") + kMySqlUtf8Charset);
        const bool ok = MYSCHECK(*session_) == 0;
        const std::string why = MYSERRMSG(*session_);
        MYSCLEAR(*session_);
        if (!ok) return {false, nullptr, "The result character set could not be set: " + why};
    }
    textPage_ = page;
    return {true, page, {}};
}

// Names are converted as well as lengths, since both follow the result character set. A character
// column of 20 reported as 80 bytes gets 80 / 4 = 20, and the lower bound of 1 keeps a tiny length
// from becoming 0.
void SR_MYSQL::toPageFields() {
    for (size_t k = 0; k < aFields_.size(); ++k) {
        ColumnDescription& d = aFields_[k];
        std::string name;
        textPage_->appendFromUtf8(d.Name, name);
        d.Name = std::move(name);
        // The server gives a text column's length in bytes of UTF-8.
        if (d.SqlType == kSqlTypeChar && k < characters_.size() && characters_[k])
            d.Len = std::max(1, d.Len / kMySqlUtf8MaxBytes);
    }
}

int SR_MYSQL::ExecuteRaw(const std::string& statement) {
    // A statement of blanks only leaves b at the end of the text, where substr still gives an
    // empty head.
    size_t b = 0;
    while (b < statement.size() && statement[b] == ' ') ++b;
    const std::string head = upperAscii(std::string_view(statement).substr(b, 6));
    // The exchange makes the flag count for one statement only. The plain test sees six
    // characters, so "show tables" becomes "SHOW T" and matches, while a WITH query counts as a
    // result set only when the statement is taken as given.
    lResultSet_ = std::exchange(nextAsGiven_, false) ? statementStartsWith(statement, {"SELECT", "WITH", "SHOW"})
                                                     : startsWith(head, "SELECT") || startsWith(head, "SHOW ");
    if (!session_) return -1;
    MYSEXEC(*session_, statement);
    // Set even when the statement failed, so that FreeStatement still clears the session.
    hStmt = true;
    lineLoaded_ = false;
    return MYSRESULTSTATUS(*session_);
}

// May be called repeatedly: once hStmt is false the session is not touched.
void SR_MYSQL::FreeStatement() {
    if (hStmt && session_) MYSCLEAR(*session_);
    hStmt = false;
    lineLoaded_ = false;
}

void SR_MYSQL::invalidCursor() {
    RuntimeErr({}, std::string("MySQLFetch - Invalid cursor state") + kCrLf + kCrLf +
                       "Last command sent to database : " + kCrLf + cLastComm_);
}

int SR_MYSQL::FetchRaw(bool, const ColumnList&) {
    // Set before the check so that an invalid cursor is reported with code -1.
    nRetCode_ = -1;
    if (!hStmt || !session_) [[unlikely]]
        invalidCursor();
    nRetCode_ = MYSFETCH(*session_);
    lineLoaded_ = false;
    return nRetCode_;
}

// The first call after a fetch converts the whole row and later calls read the stored line, so the
// `fields` and `translate` of that first call decide for the entire row. The returned reference
// holds only until another row is converted.
const Value& SR_MYSQL::FieldGet(int col, const ColumnList& fields, bool translate) {
    static const Value none;
    if (!lineLoaded_) {
        aCurrLine.resize(fields.size());
        // A failed conversion leaves the line untouched, which would show the previous row's
        // values, so they are blanked.
        if (!session_ || MYSLINEPROCESSED(*session_, 4096, fields, lQueryOnly, nSystemID_, translate, aCurrLine) != 0) {
            for (Value& v : aCurrLine) v = Value();
        }
        // Set after a failure too, so the row is not converted again for each column.
        lineLoaded_ = true;
    }
    if (col < 1 || static_cast<size_t>(col) > aCurrLine.size()) return none;
    return aCurrLine[static_cast<size_t>(col - 1)];
}

// Sorts the target's columns into runs so that PutRow chooses the step once per run, not once per
// value. Returns false when a planned column has no description or lies outside the current
// result.
bool SR_MYSQL::planPuts(const RowTarget& target) {
    puts_.clear();
    runs_.clear();
    putsFor_ = nullptr;
    rowBuffers_.resize(aFields_.size());
    std::vector<PutSource> general;
    for (const ColumnPlan& p : target.plan) {
        const size_t k = p.column;
        if (k >= aFields_.size()) return false;
        const int index = aFields_[k].Position - 1;
        if (index < 0 || index >= session_->columnCount) return false;
        const bool bits = aFields_[k].SqlType == kSqlTypeMySqlBits;
        const bool unmapped = k < unmapped_.size() && unmapped_[k];
        const bool text = aFields_[k].SqlType == kSqlTypeChar || aFields_[k].SqlType == kSqlTypeLongText;
        // Binary columns share the text types but must keep their bytes, hence the check of the
        // character flag.
        const bool convert = textPage_ != nullptr && text && k < characters_.size() && characters_[k];
        const PutSource src{k, index, bits, unmapped, convert, &p};
        // These columns need a decision per value or have no text step of their own, so they are
        // kept apart for putGeneralRun.
        const bool own = bits || unmapped || p.step == TextStep::Memo || p.step == TextStep::Binary ||
                         p.step == TextStep::Mismatch;
        (own ? general : puts_).push_back(src);
    }
    // Runs of one step each, the columns of a run in the order of the result.
    std::stable_sort(puts_.begin(), puts_.end(),
                     [](const PutSource& a, const PutSource& b) { return a.plan->step < b.plan->step; });
    // Ranges are half open: two Chars columns sorted ahead of one Decimal give {Chars, 0, 2} and
    // {Decimal, 2, 3}.
    for (uint32_t i = 0; i < puts_.size(); ++i) {
        const TextStep step = puts_[i].plan->step;
        if (runs_.empty() || runs_.back().step != step) runs_.push_back({step, i, i});
        runs_.back().end = i + 1;
    }
    if (!general.empty()) {
        const auto begin = static_cast<uint32_t>(puts_.size());
        puts_.insert(puts_.end(), general.begin(), general.end());
        // Mismatch is only the label that leads PutRow to putGeneralRun; each column keeps its own
        // step in its plan.
        runs_.push_back({TextStep::Mismatch, begin, static_cast<uint32_t>(puts_.size())});
    }
    // Set last, so a plan that was given up halfway is never taken for a finished one.
    putsFor_ = target.plan.data();
    return true;
}

// A run of columns of one step: the values as they came, or converted from
// UTF-8 into the table's page.
template <TextStep S>
void SR_MYSQL::putRunOf(const PutRun& run, const MYSQL_ROW row, const unsigned long* lengths, char* rec,
                        const RowTarget& target) {
    // `index` is the place in the client's row, `column` the place in the descriptions, buffers
    // and counters; the two must not be exchanged.
    for (const PutSource& src : std::span<const PutSource>(puts_.data() + run.begin, run.end - run.begin)) {
        // A NULL value has no bytes (a null pointer, length 0): an empty text.
        std::string_view text(row[src.index], lengths[src.index]);
        if (src.convert)
            text = textPage_->textFromUtf8(text, rowBuffers_[src.column], target.counts.replacedChars[src.column]);
        bool coercedLogical = false;
        const PutResult r = putTextByStep(S, target.area, rec, *src.plan->field, text, coercedLogical);
        if (r != PutResult::Ok || coercedLogical) [[unlikely]]
            target.note(*src.plan, r, coercedLogical);
    }
}

void SR_MYSQL::putGeneralRun(const PutRun& run, const MYSQL_ROW row, const unsigned long* lengths, char* rec,
                             const RowTarget& target) {
    ExportCounts& counts = target.counts;
    for (const PutSource& src : std::span<const PutSource>(puts_.data() + run.begin, run.end - run.begin)) {
        const ColumnPlan& p = *src.plan;
        std::string_view text(row[src.index], lengths[src.index]);
        // NULL is not counted, since there is no value that lacked a mapping.
        if (src.unmapped && row[src.index] != nullptr) ++counts.unmapped[src.column];
        bool coercedLogical = false;
        PutResult r;
        // BIT values come as raw bytes, not digits: the bytes 01 02 are put as the number 258.
        if (src.bits) {
            r = p.put(target.area, rec, *p.field, CellValue::ofUnsigned(mySqlBitsValue(text)), coercedLogical);
        } else {
            if (src.convert)
                text = textPage_->textFromUtf8(text, rowBuffers_[src.column], counts.replacedChars[src.column]);
            r = putTextOf(p, target.area, rec, text, coercedLogical);
        }
        if (r != PutResult::Ok || coercedLogical) [[unlikely]]
            target.note(p, r, coercedLogical);
    }
}

void SR_MYSQL::PutRow(char* rec, const RowTarget& target) {
    if (target.plan.empty()) return;
    if (!session_ || session_->row == nullptr) RowTarget::unreadable();
    // A plan is recognised by the address and length of the target's column list, so it is built
    // once and reused for the following rows. IniFields resets the address, which forces a new
    // plan for a new result.
    if ((putsFor_ != target.plan.data() || puts_.size() != target.plan.size()) && !planPuts(target))
        RowTarget::unreadable();
    const MYSQL_ROW row = session_->row;
    const unsigned long* lengths = session_->lengths;
    for (const PutRun& run : runs_) {
        switch (run.step) {
            case TextStep::Chars: putRunOf<TextStep::Chars>(run, row, lengths, rec, target); break;
            case TextStep::Decimal: putRunOf<TextStep::Decimal>(run, row, lengths, rec, target); break;
            case TextStep::IsoDate: putRunOf<TextStep::IsoDate>(run, row, lengths, rec, target); break;
            case TextStep::CompactDate: putRunOf<TextStep::CompactDate>(run, row, lengths, rec, target); break;
            case TextStep::Logical: putRunOf<TextStep::Logical>(run, row, lengths, rec, target); break;
            case TextStep::Memo:
            case TextStep::Binary:
            case TextStep::Mismatch: putGeneralRun(run, row, lengths, rec, target); break;
        }
    }
}

void SR_MYSQL::StreamInBulk(bool on) {
    // The answer is ignored because a refusal changes nothing and rows keep arriving as before.
    if (session_) MYSBULKREAD(*session_, on);
}

int SR_MYSQL::KillConnectionID(uint64_t id) {
    return session_ ? MYSKILLCONNID(*session_, static_cast<unsigned long>(id)) : -1;
}

std::string SR_MYSQL::CatalogStatement(const std::string&) const { return "show tables"; }

std::string SR_MYSQL::RowEstimateStatement(std::string_view exactName) const {
    // In a MySQL string a backslash escapes too, so it is doubled like the quote.
    std::string literal = "'";
    // For example, it's becomes 'it''s' and a\b becomes 'a\\b'.
    for (const char c : exactName) {
        if (c == '\'' || c == '\\') literal += c;
        literal += c;
    }
    literal += '\'';
    return "select table_rows from information_schema.tables where table_schema = database() and table_name = " +
           literal;
}

void SR_MYSQL::PrepareSession(SR_CONNECTION&, bool, const std::string&) {
    sessionExec(*this, "set session autocommit=0;", true);
    // Assigning sql_mode replaces the whole list, so the other modes the server had set for the
    // session are turned off.
    sessionExec(*this, "set session sql_mode = 'PIPES_AS_CONCAT'", true);
    sessionExec(*this, "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED", true);
}

// Leaves sql_mode as the server has it, unlike PrepareSession.
void SR_MYSQL::PrepareMinimalSession() {
    sessionExec(*this, "set session autocommit=0;", false);
    sessionExec(*this, "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED", false);
}

SessionInterrupts SR_MYSQL::Interrupts() {
    if (!session_ || !session_->client) return {};
    const my_socket fd = MYSSOCKET(*session_);
    SessionInterrupts out;
    // Login data and connection id are captured by value, so the cancel uses neither this object
    // nor its busy session.
    out.cancel = [host = cHost, user = cUser, password = cPassword, port = cPort, id = uSid] {
        MYSKILLQUERY(host, user, password, port, static_cast<unsigned long>(id));
    };
    // Only the socket number is captured, so it is meaningful only while this session is open;
    // after a reconnect, Interrupts must be asked again.
    if (fd != static_cast<my_socket>(MARIADB_INVALID_SOCKET)) out.cut = [fd] { socket_liveness::cut(fd); };
    return out;
}

bool SR_MYSQL::CheckSession() { return session_ && MYSPING(*session_) == 0; }

ClientStatus SR_MYSQL::LastClientStatus() const { return session_ ? session_->status : ClientStatus{}; }

}  // namespace pelorix
