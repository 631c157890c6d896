/*
 * Carries the general SQL connection onto Firebird client sessions. session_ is the attachment in
 * use and parked_ the other one, if it was opened; useAttachment swaps them when text has to come
 * as UTF8 for a chosen code page. DeliverTextIn readies the next statement, ExecuteRaw uses that
 * up, IniFields describes the result and FetchRaw moves to a row. The row is then read either as
 * converted values (FieldGet, Getline) or as export cells (RowValues), and resetLine drops
 * converted values whenever the row, statement or attachment changes.
 */
#include "sql/firebird/sr_firebird.h"
#include "sql/statement_head.h"

#include "sql/firebird/fb_charsets.h"
#include "sql/firebird/fb_client.h"
#include "sql/firebird/fb_columns.h"
#include "sql/log_file.h"
#include "sql/socket_liveness.h"
#include "table/field_codec.h"

#include <algorithm>
#include <utility>

namespace pelorix {

namespace {
constexpr const char* kCrLf = "\r\n";

// The version text is the client's first report line without "(access
// method)"; the number is the three characters after "Firebird ".
std::string versionNumberOf(const std::string& text) {
    // The 9 is the length of "Firebird " with its blank: "Firebird 3.0" gives "3.0". Without that
    // word the three characters from offset 8 are taken, and a text of eight characters or fewer
    // gives an empty number.
    const size_t at = text.find("Firebird ");
    if (at != std::string::npos) return text.substr(at + 9, 3);
    return text.size() > 8 ? text.substr(8, 3) : std::string();
}

std::string withoutAccessMethod(std::string text) {
    static const std::string kAccessMethod = "(access method)";
    // The search resumes at the same place because the erase has pulled the rest of the text
    // there.
    for (size_t at = text.find(kAccessMethod); at != std::string::npos; at = text.find(kAccessMethod, at))
        text.erase(at, kAccessMethod.size());
    return text;
}
}  // namespace

SR_FIREBIRD::SR_FIREBIRD() = default;
SR_FIREBIRD::~SR_FIREBIRD() = default;  // the session detaches with its owner

// Failure is told through nRetCode_ and connectError_, not by a return value. hEnv and hDbc become
// true only after both the attach and the first transaction have succeeded.
void SR_FIREBIRD::ConnectRaw(const ConnectArgs&, const std::string& trimmedConnString) {
    long code = 0;
    // A UTF8 attachment left from an earlier connect may belong to another database or user, so it
    // goes first; from here session_ is again the one in the connection's own character set.
    parked_.reset();
    utf8Active_ = false;
    const int rc = FBCONNECT(cDTB, cUser, cPassword, cCharSet, session_, &connectError_, &code);
    if (rc != 0) {
        nRetCode_ = rc;
        SR_MSGLOGFILE({Value("Connection Error: " + std::to_string(rc) + " (check fb.log) - Database: " + cDTB +
                             " - Username : " + cUser + " (Password not shown for security)")});
        return;
    }
    cConnect = trimmedConnString;
    const std::string version = withoutAccessMethod(FBVERSION(*session_));
    const int trc = FBBEGINTRANSACTION(*session_);
    if (trc != 0) {
        nRetCode_ = trc;
        SR_MSGLOGFILE({Value("Transaction Start error : " + std::to_string(trc))});
        // The text is copied before the session goes, since LastError reads connectError_ once
        // there is no session.
        connectError_ = session_->ErrorText;
        session_.reset();
        return;
    }
    hEnv = true;
    hDbc = true;
    cSystemName_ = version;
    cSystemVers_ = versionNumberOf(version);
    DetectTargetDb();
}

// Commit comes while both attachments are still there, because it works on the parked one too. The
// parked one is closed whether or not session_ exists.
int SR_FIREBIRD::End() {
    if (session_) {
        Commit();
        FBCLOSE(session_);
    }
    if (parked_) FBCLOSE(parked_);
    utf8Active_ = false;
    resetLine(0);
    return SR_CONNECTION::End();
}

// Without a session the code stays 0, so a failed connect reads as its text followed by "Native
// error code 0".
std::string SR_FIREBIRD::LastError() {
    long code = 0;
    std::string text = session_ ? FBERROR(session_.get(), code) : connectError_;
    return trim(text) + " - Native error code " + std::to_string(code);
}

// Each attachment has a transaction of its own, so both are handled; the result is that of the
// active one, or -1 without a session.
int SR_FIREBIRD::Commit(bool noLog) {
    SR_CONNECTION::Commit(noLog);
    if (parked_) FBBEGINTRANSACTION(*parked_);
    nRetCode_ = session_ ? FBBEGINTRANSACTION(*session_) : -1;
    return nRetCode_;
}

// Covers both attachments as Commit does, and likewise returns only the active one's result.
int SR_FIREBIRD::RollBack() {
    SR_CONNECTION::RollBack();
    if (parked_) FBROLLBACKTRANSACTION(*parked_);
    nRetCode_ = session_ ? FBROLLBACKTRANSACTION(*session_) : -1;
    return nRetCode_;
}

std::string SR_FIREBIRD::SQLType(int code) const { return firebirdSqlType(code, lQueryOnly); }

int SR_FIREBIRD::SQLLen(int code, int length, int& decimals) const {
    return firebirdSqlLen(code, length, decimals, lQueryOnly);
}

// With reselect it first runs a statement of its own: the given one, the ordered select for
// loadCache, or one with "WHERE 1 = 0" that yields columns and no rows. Otherwise it describes
// what session_ last executed.
ColumnList SR_FIREBIRD::IniFields(bool reselect, const std::string& table, const std::string& statement,
                                  bool loadCache, const std::string& where, const std::string& recnoName,
                                  const std::string&) {
    if (reselect) {
        // Describing a table for the work-area machinery: its own statement.
        std::string sql = !statement.empty() ? statement
                          : loadCache        ? "SELECT A.* FROM " + table + " A " + where + " ORDER BY A." + recnoName
                                             : "SELECT A.* FROM " + table + " A WHERE 1 = 0";
        // Results 0 and 1 both go on to the description; any other gives an empty list.
        const int rc = Execute(sql, false);
        if (rc != 0 && rc != 1) return {};
    }
    int count = 0;
    nRetCode_ = FBNUMRESULTCOLS(session_.get(), count);
    if (nRetCode_ != 0)
        RuntimeErr({}, std::string("FBNumResultCols Error") + kCrLf + kCrLf + "Last command sent to database : " +
                           kCrLf + cLastComm_);
    nFields_ = count;
    ColumnList list(static_cast<size_t>(count));
    // Cleared for every column here, since toPageField sets the marks only when a code page is
    // chosen.
    pageText_.assign(list.size(), 0);
    for (int i = 1; i <= count; ++i) {
        FbColumnInfo info;
        nRetCode_ = FBDESCRIBECOL(session_.get(), i, info);
        if (nRetCode_ != 0)
            RuntimeErr({}, std::string("FBDescribeCol Error") + kCrLf + LastError() + kCrLf +
                               "Last command sent to database : " + cLastComm_);
        ColumnDescription& d = list[static_cast<size_t>(i - 1)];
        d.NativeDec = info.decimals;
        d.Name = upperAscii(trim(info.name));
        // SQLLen may change this copy; NativeDec keeps the decimals as the client described them.
        int decimals = info.decimals;
        d.Type = SQLType(info.code);
        d.Len = SQLLen(info.code, info.length, decimals);
        // Numbers get the widest field; a scaled SMALLINT keeps its seven places.
        if ((info.code == 8 || info.code == 6 || info.code == 2) && !info.scaledSmallint) d.Len = 19;
        d.Dec = decimals;
        d.Nullable = info.nullable >= 1;
        d.SqlType = info.code;
        d.Position = i;
        if (d.Type == "U")
            RuntimeErr({}, "Unsupported column type " + std::to_string(info.code) + " of column " + d.Name);
        // Comes last because it replaces the name and, for CHAR columns, the length worked out
        // above.
        if (textPage_ != nullptr) toPageField(d, info, static_cast<size_t>(i - 1));
    }
    // RowValues finds its columns in this copy, by 0-based index.
    aFields_ = list;
    resetLine(list.size());
    return list;
}

// What DeliverTextIn left in nextAsGiven_ and nextPage_ is taken with exchange, so it holds for
// one statement and cannot leak into the next.
int SR_FIREBIRD::ExecuteRaw(const std::string& statement) {
    size_t b = 0;
    while (b < statement.size() && statement[b] == ' ') ++b;
    // Only blanks are skipped before the six letters are compared, so "  select 1" counts as a
    // SELECT while "WITH ..." does not, unless the statement was announced as given and
    // statementYieldsRows decides.
    const bool select = std::exchange(nextAsGiven_, false) ? statementYieldsRows(statement)
                                                           : upperAscii(std::string_view(statement).substr(b, 6)) == "SELECT";
    lResultSet_ = select;
    // A statement DeliverTextIn did not ready runs on the connection's own
    // attachment, its texts as they come.
    textPage_ = std::exchange(nextPage_, nullptr);
    if (textPage_ == nullptr && utf8Active_) useAttachment(false);
    resetLine(0);
    if (!session_) return -1;
    hStmt = true;
    // The names in the statement came from the connection's own set.
    const std::optional<std::string> sent =
        utf8Active_ ? utf8FromFirebirdCharset(cCharSet, statement) : std::optional<std::string>(statement);
    if (!sent) {
        session_->ErrorText = "The statement could not be carried from character set " + cCharSet.value_or("") +
                              " to the UTF8 attachment";
        // Nothing reached the server, so there is no native code; 0 keeps an earlier error's code
        // from being reported with this text.
        session_->ErrorCode = 0;
        return -1;
    }
    return select ? FBEXECUTE(*session_, *sent, kFbDialect) : FBEXECUTEIMMEDIATE(*session_, *sent, kFbDialect);
}

// Returns an empty string on success and otherwise the reason, with the attachments left as they
// were. The UTF8 attachment is opened at its first use and then kept, so later switches are only a
// swap.
std::string SR_FIREBIRD::useAttachment(bool utf8) {
    if (utf8 == utf8Active_) return {};
    if (utf8 && !parked_) {
        FbSessionPtr s;
        std::string why;
        long code = 0;
        if (FBCONNECT(cDTB, cUser, cPassword, std::string("UTF8"), s, &why, &code) != 0)
            return "The attachment in UTF8 that text in a code page needs failed: " + why;
        if (FBBEGINTRANSACTION(*s) != 0) return "The attachment in UTF8 started no transaction: " + s->ErrorText;
        // Parked only once its transaction has started, so a parked_ that exists can be swapped in
        // without further checks.
        parked_ = std::move(s);
    }
    std::swap(session_, parked_);
    utf8Active_ = utf8;
    resetLine(0);
    return {};
}

// Fits a described column to the chosen code page. The mark in pageText_ tells RowValues which
// texts to convert; a negative charSet or a set without characters leaves the column's bytes
// alone.
void SR_FIREBIRD::toPageField(ColumnDescription& d, const FbColumnInfo& info, size_t k) {
    std::string name;
    textPage_->appendFromUtf8(d.Name, name);
    d.Name = std::move(name);
    const bool characters = info.charSet >= 0 && firebirdCharsetHasCharacters(info.charSet);
    // With four bytes per character, a described length of 40 gives a field of 10.
    pageText_[k] = characters ? 1 : 0;
    // The server gives a text's length in bytes of UTF8: its field holds
    // the characters, one byte each.
    if (characters && info.code == kFbCodeChar) d.Len = info.length / firebirdBytesPerChar(info.charSet);
}

int SR_FIREBIRD::FetchRaw(bool, const ColumnList&) {
    nRetCode_ = -1;
    if (!session_)
        RuntimeErr({}, std::string("FBFetch - Invalid cursor state") + kCrLf + kCrLf +
                           "Last command sent to database : " + kCrLf + cLastComm_);
    nRetCode_ = FBFETCH(session_.get());
    // The new row has the same width, but values converted from the previous one must not be taken
    // for its own.
    resetLine(aCurrLine.size());
    return nRetCode_;
}

void SR_FIREBIRD::resetLine(size_t columns) {
    // The export reads its rows as cells and converts none of them: after
    // such a row there is nothing to clear.
    if (!lineConverted_ && aCurrLine.size() == columns && converted_.size() == columns) return;
    aCurrLine.assign(columns, Value());
    converted_.assign(columns, 0);
    lineConverted_ = false;
}

void SR_FIREBIRD::valueUnreadable() {
    // A value that could not be read (a blob) fails the row: the row would
    // otherwise be written with empty values as if nothing had happened.
    RuntimeErr({}, std::string("FBGetData Error") + kCrLf + LastError() + kCrLf + "Last command sent to database : " +
                       kCrLf + cLastComm_);
}

// Converts a column on first request and keeps the value until resetLine. Columns count from 1;
// one out of range, or a missing session, gives an empty value. The reference points into
// aCurrLine, so it does not outlast the next row.
const Value& SR_FIREBIRD::FieldGet(int col, const ColumnList& fields, bool) {
    static const Value none;
    if (col < 1 || static_cast<size_t>(col) > fields.size() || !session_) return none;
    const size_t k = static_cast<size_t>(col - 1);
    if (aCurrLine.size() < fields.size()) {
        aCurrLine.resize(fields.size());
        converted_.resize(fields.size(), 0);
    }
    if (converted_[k] == 0) {
        bool coerced = false;  // what array mode cannot keep is not reported
        // Set before the conversion, so that a row whose conversion fails halfway is still cleared
        // by resetLine.
        lineConverted_ = true;
        if (FBCOLUMNVALUE(*session_, fields[k], aCurrLine[k], coerced) == -1) valueUnreadable();
        converted_[k] = 1;
    }
    return aCurrLine[k];
}

// Converts the row in one call only if no column has been converted yet. Otherwise FieldGet fills
// in the missing ones and keeps those already there.
List SR_FIREBIRD::Getline(const ColumnList& fields, bool translate, List* row) {
    const bool untouched = std::find(converted_.begin(), converted_.end(), 1) == converted_.end();
    if (untouched && session_) {
        // The whole row at once.
        lineConverted_ = true;
        if (FBLINEPROCESSED(session_.get(), 4096, fields, lQueryOnly, nSystemID_, translate, aCurrLine) != 0)
            valueUnreadable();
        converted_.assign(fields.size(), 1);
    }
    List out(fields.size());
    for (size_t k = 0; k < fields.size(); ++k) out[k] = FieldGet(static_cast<int>(k + 1), fields, translate);
    if (row != nullptr) *row = out;
    return out;
}

// Reads the row for the export without touching aCurrLine. The span covers all columns of
// aFields_, but only the requested ones are refreshed, and the next call overwrites them. An empty
// span means no session or a column position outside the visible ones.
std::span<const CellValue> SR_FIREBIRD::RowValues(std::span<const size_t> columns, ExportCounts& counts) {
    if (!session_) return {};
    cells_.resize(aFields_.size());
    if (textPage_ != nullptr) rowBuffers_.resize(aFields_.size());
    for (const size_t k : columns) {
        const ColumnDescription& d = aFields_[k];
        if (d.Position < 1 || d.Position > session_->Visible) return {};
        CellValue& cell = cells_[k];
        if (FBCOLUMNCELL(*session_, d.Position, cell) == -1) valueUnreadable();
        // A SMALLINT of positive scale (never in dialect 3) comes as its
        // text; read as a logical it is the number that text shows.
        if (d.SqlType == kFbCodeLogical && cell.form == CellValue::Form::Text && !cell.text.empty())
            cell = CellValue::ofInteger(parseNumberText(cell.text).i);
        // Only marked columns that came as text are converted. Each has its own entry in
        // rowBuffers_, and the characters the page could not take are counted under the same
        // index.
        if (textPage_ != nullptr && k < pageText_.size() && pageText_[k] != 0 && cell.form == CellValue::Form::Text)
            cell.text = textPage_->textFromUtf8(cell.text, rowBuffers_[k], counts.replacedChars[k]);
    }
    return cells_;
}

std::string SR_FIREBIRD::CatalogStatement(const std::string& owner) const {
    if (owner.empty())
        return "select RDB$RELATION_NAME from RDB$RELATIONS where RDB$FLAGS = 1 order by RDB$RELATION_NAME";
    return "select RDB$RELATION_NAME from RDB$RELATIONS where RDB$FLAGS = 1 AND RDB$OWNER_NAME = " +
           sqlStringLiteral(owner) + " order by RDB$RELATION_NAME";
}

void SR_FIREBIRD::PrepareSession(SR_CONNECTION&, bool, const std::string&) { Commit(); }

// Both actions hold copies of the handle and the socket, not session_, so they stay with the
// attachment that was active at this call even if useAttachment swaps later. Without a socket only
// the cancel is offered.
SessionInterrupts SR_FIREBIRD::Interrupts() {
    if (!session_ || !session_->Database) return {};
    SessionInterrupts out;
    out.cancel = [db = session_->Database.get()] { FBCANCEL(db); };
    if (const int fd = session_->Socket; fd >= 0) out.cut = [fd] { socket_liveness::cut(fd); };
    return out;
}

// The current row and statement are given up before the check, so nothing fetched earlier can be
// read afterwards.
bool SR_FIREBIRD::CheckSession() {
    if (!session_) return false;
    resetLine(0);
    hStmt = false;
    return FBCHECK(*session_) == 0;
}

ClientStatus SR_FIREBIRD::LastClientStatus() const {
    if (!session_) return {};
    return {static_cast<int>(session_->ErrorCode), session_->SqlState, session_->ErrorText};
}

// Has to be called before each statement that wants a code page, since ExecuteRaw uses up what is
// set here.
TextDelivery SR_FIREBIRD::DeliverTextIn(const CodePage* chosen, bool statementAsGiven) {
    // The attachment is settled here, before the statement's idle watch
    // takes its interrupts.
    nextPage_ = chosen;
    nextAsGiven_ = statementAsGiven;
    if (chosen == nullptr) {
        // The result can be ignored: going back to the connection's own attachment is a swap and
        // opens nothing.
        useAttachment(false);
        return {true, firebirdCharsetPage(cCharSet), {}};
    }
    // A connection already in UTF8 serves the code page from its own attachment, and its
    // statements are sent unconverted.
    if (!isFirebirdUtf8Charset(cCharSet)) {
        if (std::string why = useAttachment(true); !why.empty()) {
            // Withdrawn so that a statement run after this failure is not treated as readied for
            // the page.
            nextPage_ = nullptr;
            return {false, nullptr, why};
        }
    }
    return {true, chosen, {}};
}

}  // namespace pelorix
