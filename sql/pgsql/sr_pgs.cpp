/*
 * Runs a PostgreSQL session for the program: connecting, transactions, statements, fetching and
 * the writing of result rows into table records. Statements pass through ExecuteRaw, which streams
 * a query or, for an export, lets ExecuteForFile ask for COPY. IniFields then describes the
 * columns, and FetchRaw steps from row to row. A fetched row is read in one of two ways: FieldGet
 * converts it to values, while PutRow writes its texts straight into a record by rules and runs
 * planned once per result. DeliverTextIn must come before the statement it is meant for, since its
 * choices hold for one statement only.
 */
#include "sql/pgsql/sr_pgs.h"
#include "sql/column_put.h"
#include "sql/statement_head.h"

#include "base/code_page.h"
#include "sql/log_file.h"
#include "sql/pgsql/pgs_columns.h"
#include "sql/pgsql/pgsql_backend.h"
#include "sql/session_setup.h"
#include "sql/socket_liveness.h"

#include <fmt/format.h>

#include <utility>

namespace pelorix {

namespace {

constexpr const char* kCrLf = "\r\n";

// A value in libpq's quoted form.
std::string quotedValue(std::string_view v) {
    std::string s = "'";
    for (char c : v) {
        // A quote or backslash left bare would end or change the value, and the rest would be read
        // as further settings: a'b becomes 'a\'b'. An empty value becomes '', so the next keyword
        // is not taken for it.
        if (c == '\'' || c == '\\') s += '\\';
        s += c;
    }
    s += '\'';
    return s;
}

// The first column of the first row of a query run with errors raised, or
// empty when no row came back.
Value firstValue(SR_CONNECTION& c, const std::string& sql) {
    List rows;
    ExecArgs a;
    a.raiseOnError = true;
    a.fetch = true;
    a.rows = &rows;
    c.Exec(sql, a);
    // A query that gave no row, or a row without columns, yields an empty Value; callers test its
    // type before they use it.
    if (rows.empty() || !rows[0].isList() || rows[0].list().empty()) return Value();
    return rows[0].list()[0];
}

// libpq's own keepalive settings, with the values every session uses
// (socket_liveness.h): a server that vanished is noticed in about a minute.
std::string keepAliveSettings() {
    using namespace socket_liveness;
    // Begins with a blank because it is appended directly to the setting before it.
    return fmt::format(" keepalives='1' keepalives_idle='{}' keepalives_interval='{}' keepalives_count='{}'"
                       " tcp_user_timeout='{}'",
                       kIdleSeconds, kIntervalSeconds, kProbes, kUserTimeoutMs);
}

}  // namespace

std::unique_ptr<SR_CONNECTION> makePgsConnection() { return std::make_unique<SR_PGS>(); }

// Every text value goes through quotedValue. The port is padded to six places, so 5432 is written
// with two blanks in front, which libpq skips after the equal sign. The two settings at the end
// are what the conversions rely on: UTF8 for textFromUtf8, and ISO dates for pgsDateFits.
std::string pgsConnectionText(const std::string& host, const std::string& user, const std::string& password,
                              const std::string& database, long long port) {
    // The session settings ride in the connection itself, so every session
    // has them from its first statement on, whatever the server's defaults.
    return "host=" + quotedValue(host) + " user=" + quotedValue(user) + " password=" + quotedValue(password) +
           " dbname=" + quotedValue(database) + " port=" + fmt::format("{:>6}", port) +
           " connect_timeout='" + std::to_string(kPgsConnectTimeout) + "'" + keepAliveSettings() +
           " client_encoding='UTF8' options='-c DateStyle=ISO'";
}

SR_PGS::SR_PGS() = default;
SR_PGS::~SR_PGS() = default;  // the session closes with its owner

void SR_PGS::ConnectRaw(const ConnectArgs&, const std::string&) {
    if (!cPort || *cPort == 0) cPort = kPgsDefaultPort;
    const std::string text = pgsConnectionText(cHost, cUser, cPassword, cDTB, *cPort);
    session_ = PGSCONNECT(text);
    const int status = PGSSTATUS(*session_);
    // Code and message are both read from the session, so they are logged before PGSFINISH ends
    // it. hDbc is not set on this way out.
    if (status != 0 && status != 1) {
        nRetCode_ = status;
        SR_MSGLOGFILE({Value("Connection Error: " + std::to_string(PGSSTATUS2(*session_)) + " (see libpq-fe.h)"),
                       Value(trim(PGSERRMSG(*session_)))});
        PGSFINISH(session_);
        return;
    }
    cConnect = text;
    hStmt = false;
    // FetchRaw raises an error while hDbc is false, so it is set before the two queries below,
    // which fetch rows.
    hDbc = true;

    const Value version = firstValue(*this, "select version()");
    const std::string versionText = version.isText() ? trim(version.text()) : "??";
    cSystemName_ = "PostgreSQL Native";
    cSystemVers_ = versionText;
    nSystemID_ = kPgsBackend.systemId;
    cTargetDB_ = upperAscii(cSystemName_);
    if (!pgsVersionAccepted(PGSSERVERVERSION(*session_), versionText)) {
        // End commits, and Commit stores its own code in nRetCode_; the -1 must therefore be set
        // afterwards. The system id assigned above is taken back as well.
        End();
        nRetCode_ = -1;
        nSystemID_ = 0;
        SR_MSGLOGFILE({Value("Unsupported Postgres version: " + versionText)});
        return;
    }
    const Value pid = firstValue(*this, "select pg_backend_pid()");
    if (pid.isNumber()) {
        const Number& n = pid.number();
        const long long v = n.isInteger ? n.i : static_cast<long long>(n.d);
        // Only process ids of up to eight digits are kept; a negative or larger one leaves uSid at
        // 0.
        uSid = v >= 0 && v <= 99999999 ? static_cast<uint64_t>(v) : 0;
    }
}

// The order matters: the open transaction is committed and the result released while the session
// still exists. Commit also begins a new transaction, which is empty and ends with the session.
// Without a session only the base class's part runs.
int SR_PGS::End() {
    if (session_) {
        Commit(true);
        FreeStatement();
        PGSFINISH(session_);
    }
    return SR_CONNECTION::End();
}

// Gives the code in brackets, then the result's status if a statement is open, then the server's
// message. Without a session there is only the code, as in "(-1) ".
std::string SR_PGS::LastError() {
    std::string s = "(" + std::to_string(nRetCode_) + ") ";
    if (!session_) return s;
    if (hStmt) s += PGSRESSTATUS(*session_) + " - ";
    return s + PGSERRMSG(*session_);
}

// COMMIT and BEGIN go out together, so the session is inside a transaction again as soon as the
// last one ends. Errors are not raised here: the caller has to look at the returned code.
int SR_PGS::Commit(bool noLog) {
    SR_CONNECTION::Commit(noLog);
    ExecArgs a;
    a.raiseOnError = false;
    nRetCode_ = Exec("COMMIT;BEGIN", a).code;
    return nRetCode_;
}

// Like Commit it opens the next transaction at once, but the code returned is that of the
// rollback, or -1 without a session; the result of BEGIN is not looked at.
int SR_PGS::RollBack() {
    SR_CONNECTION::RollBack();
    nRetCode_ = session_ ? PGSROLLBACK(*session_) : -1;
    ExecArgs a;
    a.raiseOnError = false;
    Exec("BEGIN", a);
    return nRetCode_;
}

// With reselect it first runs a statement: the one given, else the whole table in record order
// when loadCache is set, else a query whose WHERE 1 = 0 returns the columns and no rows. Without
// reselect it describes the result that is already open.
ColumnList SR_PGS::IniFields(bool reselect, const std::string& table, const std::string& statement, bool loadCache,
                             const std::string& where, const std::string& recnoName, const std::string&) {
    if (reselect) {
        std::string sql = !statement.empty() ? statement
                          : loadCache        ? "SELECT A.* FROM " + table + " A " + where + " ORDER BY A." + recnoName
                                             : "SELECT A.* FROM " + table + " A  WHERE 1 = 0";
        int rc = Execute(sql, false);
        // Any code but 0 and 1 gives an empty list, and aFields_ keeps the columns of the previous
        // result.
        if (rc != 0 && rc != 1) return {};
    }
    if (!session_ || PGSRESULTSTATUS(session_->Result.get()) != 0)
        RuntimeErr({}, std::string("SqlNumResultCols Error") + kCrLf + kCrLf + "Last command sent to database : " +
                           kCrLf + cLastComm_);
    const PGresult* r = session_->Result.get();
    nFields_ = PGSCOLS(r);
    ColumnList fields;
    fields.reserve(static_cast<size_t>(nFields_));
    unmapped_.clear();
    // Asking for the length of row 0 is valid only if there is a row; otherwise the length stays
    // 0, which PgsColumnInfo defines as no row.
    const bool hasRow = pq().PQntuples(r) > 0;
    for (int i = 0; i < nFields_; ++i) {
        PgsColumnInfo c;
        c.name = pq().PQfname(r, i);
        c.oid = pq().PQftype(r, i);
        c.modifier = pq().PQfmod(r, i);
        c.size = pq().PQfsize(r, i);
        c.firstRowLength = hasRow ? pq().PQgetlength(r, 0, i) : 0;
        bool noMapping = false;
        ColumnDescription d = describePgsColumn(c, &noMapping);
        // The session names columns in UTF-8; a field is named in the
        // table's code page, what the page lacks as "?".
        std::string name;
        textPage_->appendFromUtf8(d.Name, name);
        d.Name = std::move(name);
        // Positions count from 1, libpq's columns from 0, hence the "Position - 1" in FieldGet and
        // PlanCells. A Position of 0 marks a field that has no column in the result.
        d.Position = i + 1;
        fields.push_back(std::move(d));
        // Kept in step with the fields: PlanCells reads unmapped_[k] beside aFields_[k].
        unmapped_.push_back(noMapping);
    }
    aFields_ = std::move(fields);
    // The rules hold indexes into the previous fields; emptying them makes the next PutRow plan
    // again.
    cellRules_.clear();
    // After a reselect for the description alone the result has served its purpose. With loadCache
    // it stays open, because its rows are still to be fetched.
    if (reselect && !loadCache) FreeStatement();
    return aFields_;
}

// Both flags from DeliverTextIn are taken and reset here, even when there is no session, so they
// cannot leak into a later statement. Without the as-given flag a query is known by its first
// word: for "  select 1" b becomes 2 and the six characters from there, in upper case, are SELECT.
int SR_PGS::ExecuteRaw(const std::string& statement) {
    size_t b = 0;
    while (b < statement.size() && statement[b] == ' ') ++b;
    lResultSet_ = std::exchange(nextAsGiven_, false) ? statementYieldsRows(statement)
                                                     : upperAscii(std::string_view(statement).substr(b, 6)) == "SELECT";
    const bool forFile = std::exchange(nextForFile_, false);
    if (!session_) return -1;
    // Queries are streamed: a result never has to fit in memory.
    if (forFile && lResultSet_) ExecuteForFile(statement);
    else PGSEXEC(*session_, statement, lResultSet_);
    hStmt = true;
    // aCurrLine still holds a row of the previous result.
    lineLoaded_ = false;
    return PGSRESULTSTATUS(session_->Result.get());
}

// Chooses between COPY, which delivers rows as text lines, and the ordinary streamed query.
// Streaming is the fallback for servers too old and for columns that COPY cannot describe well
// enough.
void SR_PGS::ExecuteForFile(const std::string& statement) {
    // COPY of a query's rows came with 8.2.
    constexpr int kCopyQueryVersion = 80200;
    // libpq reports 8.1.23 as 80123, which is streamed, and 8.2.0 as 80200, which may be copied.
    if (PGSSERVERVERSION(*session_) < kCopyQueryVersion) {
        PGSEXEC(*session_, statement, true);
        return;
    }
    // A refused query fails here, with the server's reason.
    const PGresult* d = PGSDESCRIBE(*session_, statement);
    if (d == nullptr) return;
    for (int i = 0; i < PGSCOLS(d); ++i) {
        // Such a column gets its width from the first row's value, and a description made before
        // the query runs has no rows. One such column is enough to stream the whole query, so that
        // IniFields finds a row to measure.
        if (pgsWidthFromFirstRow(pq().PQftype(d, i))) {
            PGSEXEC(*session_, statement, true);
            return;
        }
    }
    PGSCOPY(*session_, statement);
}

// May be called repeatedly: once hStmt is false the session is left alone.
void SR_PGS::FreeStatement() {
    if (hStmt && session_) PGSCLEAR(*session_);
    hStmt = false;
    lineLoaded_ = false;
}

int SR_PGS::FetchRaw(bool, const ColumnList&) {
    // Set before the check, so that the code already says failure if the error below is raised.
    nRetCode_ = -1;
    if (!hDbc || !session_)
        RuntimeErr({}, std::string("PGSFetch - Invalid cursor state") + kCrLf + kCrLf +
                           "Last command sent to database : " + kCrLf + cLastComm_);
    nRetCode_ = PGSFETCH(*session_);
    // The new row is not converted here; FieldGet does that if a value is asked for.
    lineLoaded_ = false;
    return nRetCode_;
}

// Returns a reference into aCurrLine, which is overwritten when a later row is converted; a caller
// that needs the value longer must copy it. The fields passed with the first call for a row decide
// its conversion, and those of later calls for the same row are not looked at.
const Value& SR_PGS::FieldGet(int col, const ColumnList& fields, bool) {
    static const Value none;
    if (!lineLoaded_) {
        // The whole row is converted once, at the first value asked for.
        aCurrLine.resize(fields.size());
        for (size_t k = 0; k < fields.size(); ++k) {
            const ColumnDescription& d = fields[k];
            if (d.Position == 0 || !session_) {
                aCurrLine[k] = Value();
                continue;
            }
            PgsValueCounts counts;  // what array mode cannot keep is not reported
            convertPgsValue(PGSVALUE(*session_, d.Position - 1), d, aCurrLine[k], counts);
        }
        lineLoaded_ = true;
    }
    // Columns count from 1. One out of range gets the static empty value, so the reference stays
    // valid.
    if (col < 1 || static_cast<size_t>(col) > aCurrLine.size()) return none;
    return aCurrLine[static_cast<size_t>(col - 1)];
}

namespace {
// A number text no field can hold: its digits overflow any field, so the
// field shows asterisks and the column's overflow is counted.
constexpr std::string_view kTooWide = "1e9999";
}  // namespace

void SR_PGS::StreamInBulk(bool on) {
    if (session_) PGSBULKREAD(*session_, on);
}

// Makes one rule for each written column, in the order of `columns`, holding the field's index,
// its column in the result and the kind of treatment. A field whose position lies outside the
// result makes the whole plan fail, and the rules are emptied so that no half-made plan is used.
bool SR_PGS::PlanCells(std::span<const size_t> columns) {
    // The written columns are the same for every row of a result: their
    // rules are looked up once.
    const size_t count = static_cast<size_t>(std::max(session_->ColumnCount, 0));
    cellRules_.clear();
    cellSources_ = 0;
    for (const size_t k : columns) {
        const ColumnDescription& d = aFields_[k];
        if (d.Position < 1 || static_cast<size_t>(d.Position) > count) {
            cellRules_.clear();
            return false;
        }
        CellKind kind = CellKind::Other;
        switch (d.SqlType) {
            case kSqlTypeChar:
            case kSqlTypeLongText: kind = CellKind::Text; break;
            case kSqlTypeNumeric: kind = CellKind::Number; break;
            case kSqlTypeDate: kind = CellKind::Date; break;
            case kSqlTypeLogical: kind = CellKind::Logical; break;
            default: break;
        }
        // A type without a mapping keeps its value as text, in a "C" or memo
        // field (describePgsColumn): its text rule is the text's.
        if (unmapped_[k]) kind = CellKind::Unmapped;
        cellRules_.push_back({static_cast<uint32_t>(k), d.Position - 1, kind});
        // Ends as the highest position used: for fields at positions 2 and 5 it is 5. PutRow
        // compares it with the number of split texts before it indexes them unchecked.
        cellSources_ = std::max(cellSources_, static_cast<size_t>(d.Position));
    }
    // One buffer per field, indexed by RuleCell's column number, so that converting one column
    // does not overwrite the text of another.
    rowBuffers_.resize(aFields_.size());
    return true;
}

inline std::string_view SR_PGS::RuleText(CellKind kind, const CellRule& r, std::string_view t, bool ascii,
                                         ExportCounts& counts) {
    // Turns the server's text into the text to be written and counts what is lost. An unchanged
    // text is returned as it came, without a copy.
    switch (kind) {
        case CellKind::Text:
            // ASCII is the same in every page.
            return ascii ? t : textPage_->textFromUtf8(t, rowBuffers_[r.column], counts.replacedChars[r.column]);
        case CellKind::Number: return pgsIsNoNumber(t) ? kTooWide : t;
        case CellKind::Date:
            // "2024-02-29" passes unchanged; "0044-03-15 BC" has 13 characters, so it is counted
            // and written empty. A NULL is empty already and is not counted.
            if (!t.empty() && !pgsDateFits(t)) [[unlikely]] {
                ++counts.invalidDates[r.column];
                return {};
            }
            return t;
        // The server writes a boolean as t or f. Only t gives "1"; f and NULL both give "0".
        case CellKind::Logical: return !t.empty() && t[0] == 't' ? "1" : "0";
        case CellKind::Other: return t;
        case CellKind::Unmapped:
            if (!ascii) t = textPage_->textFromUtf8(t, rowBuffers_[r.column], counts.replacedChars[r.column]);
            // NULLs are left out, so the count tells how many real values were kept as plain text.
            if (!t.empty()) ++counts.unmapped[r.column];
            return t;
    }
    return t;
}

// Groups the columns by their pair of rule and step, so that the choice of code is made once per
// run and not once per cell. A pair not listed in kindOf falls to General, which is slower but
// handles any combination.
void SR_PGS::PlanRuns(const RowTarget& target) {
    const auto kindOf = [](CellKind rule, TextStep step) {
        if (rule == CellKind::Text && step == TextStep::Chars) return RunKind::TextChars;
        if (rule == CellKind::Number && step == TextStep::Decimal) return RunKind::NumberDecimal;
        if (rule == CellKind::Other && step == TextStep::Decimal) return RunKind::OtherDecimal;
        if (rule == CellKind::Date && step == TextStep::IsoDate) return RunKind::DateIsoDate;
        if (rule == CellKind::Logical && step == TextStep::Logical) return RunKind::LogicalLogical;
        if (rule == CellKind::Other && step == TextStep::Chars) return RunKind::OtherChars;
        return RunKind::General;
    };
    std::vector<RunKind> kinds;
    // The i-th rule and the i-th plan entry describe the same written column, which holds because
    // PlanCells follows the order of target.columns.
    for (size_t i = 0; i < target.plan.size(); ++i) kinds.push_back(kindOf(cellRules_[i].kind, target.plan[i].step));
    order_.resize(target.plan.size());
    for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    // Each run's columns in the order of the result.
    std::stable_sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) { return kinds[a] < kinds[b]; });
    // Cuts the sorted order into runs, with `end` one past the last. For columns of kinds
    // TextChars, NumberDecimal, TextChars, and TextChars sorting first, order_ is 0, 2, 1 and the
    // runs are 0 to 2 and 2 to 3.
    runs_.clear();
    for (uint32_t i = 0; i < order_.size(); ++i) {
        const RunKind kind = kinds[order_[i]];
        if (runs_.empty() || runs_.back().kind != kind) runs_.push_back({kind, i, i});
        runs_.back().end = i + 1;
    }
    // The plan's address serves as its identity: PutRow plans the runs again when a target brings
    // another one.
    runsFor_ = target.plan.data();
}

// Writes the columns of one run. K and S are fixed at compile time, so the tests on them can fall
// away once RuleText and putTextByStep are inlined. Mismatch as S is the mark of a General run,
// for which K is ignored and both are read per column.
template <SR_PGS::CellKind K, TextStep S, class ValueOf, class AsciiOf>
void SR_PGS::PutRunOf(const PutRun& run, ValueOf valueOf, AsciiOf asciiOf, char* rec, const RowTarget& target) {
    for (uint32_t i = run.begin; i < run.end; ++i) {
        const uint32_t at = order_[i];
        const CellRule& r = cellRules_[at];
        const ColumnPlan& p = target.plan[at];
        // A General run takes each column's own rule and step.
        const bool general = S == TextStep::Mismatch;
        const std::string_view t =
            RuleText(general ? r.kind : K, r, valueOf(r.source), asciiOf(r.source), target.counts);
        bool coercedLogical = false;
        const PutResult result = putTextByStep(general ? p.step : S, target.area, rec, *p.field, t, coercedLogical);
        if (result != PutResult::Ok || coercedLogical) [[unlikely]]
            target.note(p, result, coercedLogical);
    }
}

// The two callables hide where a row's texts come from, so split COPY lines and libpq results
// share this code. A new RunKind needs a case here as well as a line in kindOf, or its columns
// would not be written.
template <class ValueOf, class AsciiOf>
void SR_PGS::PutTexts(ValueOf valueOf, AsciiOf asciiOf, char* rec, const RowTarget& target) {
    using K = CellKind;
    using S = TextStep;
    for (const PutRun& run : runs_) {
        switch (run.kind) {
            case RunKind::TextChars: PutRunOf<K::Text, S::Chars>(run, valueOf, asciiOf, rec, target); break;
            case RunKind::NumberDecimal: PutRunOf<K::Number, S::Decimal>(run, valueOf, asciiOf, rec, target); break;
            case RunKind::OtherDecimal: PutRunOf<K::Other, S::Decimal>(run, valueOf, asciiOf, rec, target); break;
            case RunKind::DateIsoDate: PutRunOf<K::Date, S::IsoDate>(run, valueOf, asciiOf, rec, target); break;
            case RunKind::LogicalLogical: PutRunOf<K::Logical, S::Logical>(run, valueOf, asciiOf, rec, target); break;
            case RunKind::OtherChars: PutRunOf<K::Other, S::Chars>(run, valueOf, asciiOf, rec, target); break;
            case RunKind::General: PutRunOf<K::Other, S::Mismatch>(run, valueOf, asciiOf, rec, target); break;
        }
    }
}

void SR_PGS::PutRow(char* rec, const RowTarget& target) {
    // The code below dereferences session_ and so counts on unreadable() not returning.
    if (!session_) RowTarget::unreadable();
    // The rules are made at the first row after IniFields emptied them, or when the number of
    // written columns changes. New rules also void the runs, even if the plan's address is the
    // same, hence the reset of runsFor_.
    if (cellRules_.size() != target.columns.size()) {
        if (!PlanCells(target.columns)) RowTarget::unreadable();
        runsFor_ = nullptr;
    }
    if (runsFor_ != target.plan.data() || order_.size() != target.plan.size()) PlanRuns(target);
    const PgsSession& s = *session_;
    // The direct way needs a current COPY line with at least cellSources_ texts, because the
    // lambdas index the arrays without a check. Otherwise each value is asked of the session.
    if (s.copying && s.copyLine && s.copyValues.size() >= cellSources_) {
        // The line's texts, split already; the split also saw which are ASCII.
        const std::string_view* values = s.copyValues.data();
        const uint8_t* ascii = s.copyAscii.data();
        PutTexts([values](int c) { return values[c]; }, [ascii](int c) { return ascii[c] != 0; }, rec, target);
    } else {
        PutTexts([&s](int c) { return PGSVALUE(s, c); }, [&s](int c) { return PGSASCII(s, c); }, rec, target);
    }
}

// Sets the code page for the texts to come, code page 1252 if none is chosen, and marks the next
// statement either as the user's own or as one that may be run through COPY.
TextDelivery SR_PGS::DeliverTextIn(const CodePage* chosen, bool statementAsGiven) {
    textPage_ = chosen != nullptr ? chosen : &cp1252();
    // COPY would put the user's own statement inside one of ours.
    nextForFile_ = !statementAsGiven;
    nextAsGiven_ = statementAsGiven;
    return {true, textPage_, {}};
}

std::string SR_PGS::SessionText(std::string_view programText) const { return utf8FromCp1252(programText); }

// An empty owner means the schema public. The name goes in as a string literal, so it is compared
// exactly, case included.
std::string SR_PGS::CatalogStatement(const std::string& owner) const {
    return "select tablename from pg_tables where schemaname = " + sqlStringLiteral(owner.empty() ? "public" : owner) +
           " order by tablename";
}

// reltuples is the planner's estimate, kept up by VACUUM and ANALYZE, so it costs no scan but may
// be off. Visibility limits the match to the table an unqualified name would reach, not one of the
// same name in another schema.
std::string SR_PGS::RowEstimateStatement(std::string_view exactName) const {
    return "select c.reltuples from pg_catalog.pg_class c where c.relkind = 'r' and c.relname = " +
           sqlStringLiteral(exactName) + " and pg_catalog.pg_table_is_visible(c.oid)";
}

void SR_PGS::PrepareSession(SR_CONNECTION& main, bool isMain, const std::string& owner) {
    List rows;
    if (isMain && main.lUseSequences) {
        sessionQuery(*this, "SELECT * FROM SQ_NRECNO", rows);
        Commit();
    }
    // Text comes as UTF-8 and is turned into code page 1252 by the backend.
    sessionQuery(*this, "SET CLIENT_ENCODING to 'UTF8'", rows);
    // Removes lock rows under this session's own process id, which a new session can only have
    // inherited from an earlier process with that number, and rows whose process is no longer
    // among the server's backends. `owner` is put directly before the table name, so it must bring
    // its own dot.
    sessionExec(*this,
                "DELETE FROM " + owner +
                    "SR_MGMNTLOCKS WHERE SPID_ = (select pg_backend_pid()) OR SPID_ NOT IN (select "
                    "pg_stat_get_backend_pid(pg_stat_get_backend_idset()))",
                false);
    Commit();
}

// Sets the encoding only and touches no table, so it also works in a database without the
// program's own tables.
void SR_PGS::PrepareMinimalSession() {
    List rows;
    sessionQuery(*this, "SET CLIENT_ENCODING to 'UTF8'", rows);
    Commit();
}

// Either action may be missing from the answer: cancel when libpq gives no cancel object, cut when
// the connection has no socket. Callers must test each before use.
SessionInterrupts SR_PGS::Interrupts() {
    if (!session_ || !session_->Connection) return {};
    PGconn* c = session_->Connection.get();
    SessionInterrupts out;
    // The cancel request travels on a connection of its own to the server,
    // which passes it on to this session's process.
    if (PGcancel* k = pq().PQgetCancel(c)) {
        // Copies of the action share one PGcancel, which is freed with the last of them. It is
        // separate from the PGconn, so PQcancel may be called from another thread while this one
        // waits for a result.
        std::shared_ptr<PGcancel> request(k, [](PGcancel* p) { pq().PQfreeCancel(p); });
        out.cancel = [request] {
            char err[256];
            pq().PQcancel(request.get(), err, sizeof err);
        };
    }
    if (const int fd = pq().PQsocket(c); fd >= 0) out.cut = [fd] { socket_liveness::cut(fd); };
    return out;
}

// Gives up any open result first, so it must not be called in the middle of a fetch. The session
// counts as alive only if both the query and the connection report 0.
bool SR_PGS::CheckSession() {
    if (!session_) return false;
    FreeStatement();
    PGSEXEC(*session_, "SELECT 1");
    const bool answered = PGSRESULTSTATUS(session_->Result.get()) == 0 && PGSSTATUS(*session_) == 0;
    // Cleared directly, because FreeStatement does nothing while hStmt is false, as it is here.
    PGSCLEAR(*session_);
    return answered;
}

ClientStatus SR_PGS::LastClientStatus() const { return session_ ? session_->status : ClientStatus{}; }

}  // namespace pelorix
