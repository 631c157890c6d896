// Statement execution (Exec, Execute) and the delivery of result rows in
// array, text and file mode.
#include "base/day_number.h"
#include "base/file_names.h"
#include "sql/connection.h"
#include "sql/log_file.h"
#include "sql/runtime_error.h"
#include "sql/slow_statement_log.h"
#include "table/table_ops.h"

#include <chrono>
#include <optional>
#include <fmt/format.h>

namespace pelorix {

namespace {

constexpr const char* kCrLf = "\r\n";

// Division drops the remainder: 1239 ms gives 123. The steady clock keeps a change of the system
// time out of the result.
long long hundredthsSince(std::chrono::steady_clock::time_point t0) {
    auto d = std::chrono::steady_clock::now() - t0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count() / 10;
}

// Skips leading blanks but not tabs or line breaks, then takes up to n characters: "  update t"
// with n = 6 gives "UPDATE". A text of blanks gives "".
std::string upperLeftTrimmed(std::string_view s, size_t n) {
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return upperAscii(s.substr(b, n));
}

// The statement as shown in an error text.
std::string shownStatement(const std::string& statement) {
    // The limit and the cut differ: 10000 characters are shown whole, 10001 are cut to the first
    // 2000.
    if (statement.size() > 10000) return statement.substr(0, 2000) + " ... (command too long to display here)";
    return statement;
}

// Codes 0 and 1 are success. Code 100, no data, is accepted for a text with "DELETE FROM "
// anywhere in it, or one whose first seven characters are "UPDATE ", in upper or lower case; for
// other statements it is a failure.
bool statementFailed(const std::string& statement, int code) {
    if (code == 0 || code == 1) return false;
    if (code == 100) {
        if (upperAscii(statement).find("DELETE FROM ") != std::string::npos) return false;
        if (upperAscii(std::string_view(statement).substr(0, 7)).find("UPDATE ") != std::string::npos) return false;
    }
    return true;
}

// Numbers are right-aligned in the column's length: 3.14159 with Len 8 and Dec 2 gives four blanks
// and "3.14". One wider than Len comes out longer; execTextMode then cuts it with padTo.
std::string valueAsText(const Value& v, const ColumnDescription& d) {
    switch (v.kind()) {
        case 'C': return std::string(v.text());
        case 'N': {
            const Number& n = v.number();
            if (d.Dec > 0) return fmt::format("{:>{}.{}f}", n.asDouble(), d.Len, d.Dec);
            if (n.isInteger) return fmt::format("{:>{}}", n.i, d.Len);
            return fmt::format("{:>{}.0f}", n.d, d.Len);
        }
        case 'D': {
            Date dt = v.date();
            // Eight blanks take the place of the eight digits of a date.
            return dt.empty() ? std::string(8, ' ') : ymdFromDay(dt.day);
        }
        case 'L': return v.logical() ? ".T." : ".F.";
        default: return "";
    }
}

// Gives exactly `width` characters; a longer text loses its right end.
std::string padTo(std::string s, size_t width, char fill) {
    if (s.size() < width) s.append(width - s.size(), fill);
    else if (s.size() > width) s.resize(width);
    return s;
}

// The first line of a table's failure when the idle watch cancelled its statement.
std::string idleText(int seconds, bool done) {
    return fmt::format("No data from the server for {} s: the statement {} cancelled", seconds, done ? "was" : "is");
}

// The cause of a failure logged by LogRuntimeErr, in one line: its lines
// joined by ": " up to the handle lines the log adds ("Steatment handle
// ..."); the first line of any other text.
std::string errorCause(const std::string& error) {
    std::string cause;
    size_t at = 0;
    while (at < error.size()) {
        // A "\r\n" ends one line at "\r" and leaves an empty one before "\n", which is skipped
        // below. "A\r\nB\r\nSteatment handle 1" gives "A: B".
        const size_t end = std::min(error.find_first_of("\r\n", at), error.size());
        const std::string line = trim(error.substr(at, end - at));
        if (line.rfind("Steatment handle", 0) == 0) return cause;
        if (!line.empty()) cause += (cause.empty() ? "" : ": ") + line;
        at = end + 1;
    }
    // Reached when no handle line was found: the joined text is dropped. With no line break the
    // search gives npos, and the whole text is returned.
    return error.substr(0, error.find_first_of("\r\n"));
}

// A statement that the idle watch cancelled fails for that reason, named first.
void markIdle(ExecResult& res, const std::optional<IdleWatch>& watch, int seconds) {
    // A result that succeeded stays a success, even if the watch fired late.
    if (res.ok || !watch || !watch->cancelled()) return;
    res.idleCancelled = true;
    res.error = idleText(seconds, true) + kCrLf + res.error;
}

}  // namespace

// Runs one statement and delivers its rows to a table file, to args.rows or to the text in
// cResult_, in that order of choice. In file mode failures come back in the result whatever
// raiseOnError says; in the other modes raiseOnError decides. A freezed connection traces the
// statement and returns the untouched result.
ExecResult SR_CONNECTION::Exec(const std::string& statement, ExecArgs args) {
    ExecResult res;
    const int logMode = args.logMode.value_or(nLogMode);
    (void)logMode;  // the statement log of a log mode above 0 is not part of this system

    traceStatement(*this, statement);
    if (lFreezed) return res;

    // The delivery modes dereference both names without a test, so they must be filled here; the
    // alias below is likewise needed by file mode.
    if (!args.recnoName) args.recnoName = SR_RECNONAME();
    if (!args.deletedName) args.deletedName = SR_DELETEDNAME();
    if (args.outputFile && !args.alias) args.alias = stripExtension(baseName(*args.outputFile));
    if (args.outputFile && args.tableLabel.empty()) args.tableLabel = stripExtension(baseName(*args.outputFile));
    const bool fileMode = args.outputFile.has_value();

    // Refused without raising, and before cLastComm_ is replaced, so the last real statement stays
    // on record.
    if (statement.empty()) {
        res.code = -1;
        res.ok = false;
        res.error = "No statement";
        return res;
    }
    cLastComm_ = statement;

    AllocStatement();
    // The text delivery comes first: it may choose the attachment the
    // statement runs on, whose interrupts the idle watch then takes.
    if (fileMode) {
        const TextDelivery delivery = DeliverTextIn(args.codePage, args.statementAsGiven);
        if (!delivery.ok) {
            res.ok = false;
            // -2 marks an export that failed for a reason other than a code from the server.
            res.code = -2;
            res.error = LogRuntimeErr("Export of " + args.tableLabel + " failed" + kCrLf + delivery.why);
            res.cause = errorCause(res.error);
            return res;
        }
        // From here on the page is the one the delivery settled on, not the one asked for;
        // execFileMode declares it in a new table and reports it.
        args.codePage = delivery.page;
    }
    // A table's statement waits on the server under the idle limit until
    // Exec returns, the roll-back after a failure included.
    std::optional<IdleWatch> watch;
    // Set up before ExecuteRaw, so the wait for the first answer counts as well as the pauses
    // between rows. The callback holds its own copies of the limit, the label and the log hold.
    if (fileMode && args.idleLimitSeconds > 0) {
        const int limit = args.idleLimitSeconds;
        watch.emplace(std::chrono::seconds(limit), std::chrono::seconds(kCancelGraceSeconds), Interrupts(),
                      [limit, label = args.tableLabel, hold = LogHold::current()] {
                          const LogHold::Use held(hold);  // the line goes with its table's lines
                          SR_MSGLOGFILE({Value(idleText(limit, false)), Value("Table : " + label)});
                      });
    }
    const auto t0 = std::chrono::steady_clock::now();
    const int code = ExecuteRaw(statement);
    res.code = code;
    // Read after ExecuteRaw, when it is known whether this statement gave a result.
    bool fetch = args.fetch && lResultSet_;

    if (statementFailed(statement, code)) {
        nRetCode_ = code;
        cSQLError_.clear();
        // The message is built before FreeStatement, while the failed statement's error can still
        // be read.
        std::string message = std::string("SQLExecDirect Error") + kCrLf + LastError() + kCrLf +
                              "Command sent to database : " + kCrLf + shownStatement(statement);
        res.ok = false;
        if (fileMode) {
            // An export reports its failure to the caller instead of raising.
            cSQLError_ = LastError();
            res.error = LogRuntimeErr(message);
            FreeStatement();
            // Must come before errorCause, so that the idle line becomes the first part of the
            // cause.
            markIdle(res, watch, args.idleLimitSeconds);
            res.cause = errorCause(res.error);
            return res;
        }
        if (args.raiseOnError) {
            // Released here because the raise leaves Exec and would skip the FreeStatement at the
            // end.
            FreeStatement();
            RuntimeErr({}, message);
        }
        cSQLError_ = LastError();
        res.error = cSQLError_;
        fetch = false;
    } else {
        nRetCode_ = code;
        // The unit is hundredths of a second despite the name, so nTimeTraceMin is compared in
        // hundredths too: 150 stands for 1.5 s. Fetching is not included.
        nMiliseconds_ = hundredthsSince(t0);
        if (nMiliseconds_ > nTimeTraceMin) logSlowStatement(statement, nMiliseconds_);

        if (fileMode && args.fetch && !lResultSet_) {
            // A table file is made of a result; a statement without one
            // (an UPDATE, a SET) gives none, and the export fails.
            res.ok = false;
            res.code = -2;
            res.error = LogRuntimeErr("Export of " + args.tableLabel + " failed" + kCrLf +
                                      "The statement returned no result set" + kCrLf +
                                      "Command sent to database : " + kCrLf + shownStatement(statement));
        } else if (fetch) {
            if (fileMode) {
                // The result is moved in and handed back, so the statement's code survives unless
                // the export fails.
                res = execFileMode(statement, args, std::move(res));
            } else if (args.rows != nullptr) {
                execArrayMode(args, res);
            } else {
                execTextMode(res);
            }
        }
    }

    // Automatic commit after so many changing statements.
    if (nAutoCommit > 0 && std::string_view("UPDATE,INSERT,DELETE").find(upperLeftTrimmed(statement, 6)) !=
                               std::string_view::npos) {
        // The count goes up even inside a transaction, but the commit waits for nTransacCount_ to
        // be 0. With nAutoCommit 3, a third statement inside a transaction is counted and not
        // committed.
        if (++nIteractions_ >= nAutoCommit && nTransacCount_ == 0) Commit();
    }
    FreeStatement();
    if (fileMode) {
        markIdle(res, watch, args.idleLimitSeconds);
        if (!res.ok) res.cause = errorCause(res.error);
    }
    return res;
}

// Runs a statement without delivering rows. Unlike Exec, it frees the statement just before
// raising and otherwise leaves it allocated on return. A freezed connection gives 0, the same as
// success.
int SR_CONNECTION::Execute(const std::string& statement, bool raiseOnError) {
    traceStatement(*this, statement);
    if (lFreezed) return 0;
    cLastComm_ = statement;
    AllocStatement();
    int code = ExecuteRaw(statement);
    nRetCode_ = code;
    if (statementFailed(statement, code)) {
        if (raiseOnError) {
            std::string message = std::string("SQLExecDirect Error") + kCrLf + LastError() + kCrLf + "Command : " +
                                  statement + kCrLf + "hStmt   : " + (hStmt ? "1" : "");
            FreeStatement();
            RuntimeErr({}, message);
        }
        cSQLError_ = LastError();
    }
    return code;
}

// Records a failed fetch in the result, or raises when asked to. The message is put together
// first, as FreeStatement comes before the raise.
bool SR_CONNECTION::fetchFailed(const ExecArgs& args, ExecResult& res, int code, const std::string& statement) {
    nRetCode_ = code;
    std::string message = std::string("SQLFetch Error") + kCrLf + LastError() + kCrLf + "Command sent to database : " +
                          kCrLf + shownStatement(statement);
    res.ok = false;
    res.code = code;
    if (args.raiseOnError) {
        FreeStatement();
        RuntimeErr({}, message);
    }
    cSQLError_ = LastError();
    res.error = cSQLError_;
    return false;
}

// Fills the caller's list from its first element, overwriting what it held; the final resize cuts
// it to the rows read.
void SR_CONNECTION::execArrayMode(const ExecArgs& args, ExecResult& res) {
    List& rows = *args.rows;
    rows.reserve(300);
    size_t capacity = rows.empty() ? 1 : rows.size();
    if (rows.empty()) rows.resize(1);
    aFields_ = IniFields(false, "", "", false, "", *args.recnoName, *args.deletedName);
    const bool translate = args.translate.value_or(true);
    int64_t n = 0;
    int rc = 0;
    while ((rc = Fetch(nullptr, translate)) == 0) {
        ++n;
        // The list grows in steps of 1, 10, 50, 100, 500 and then 500 more at a time: row 11 takes
        // it from 10 to 50. A list passed in with 7 elements goes to 507 at row 8.
        if (static_cast<size_t>(n) > capacity) {
            if (capacity == 1) capacity = 10;
            else if (capacity == 10) capacity = 50;
            else if (capacity == 50) capacity = 100;
            else if (capacity == 100) capacity = 500;
            else capacity += 500;
            rows.resize(capacity);
        }
        List line;
        line.reserve(aFields_.size());
        for (size_t k = 0; k < aFields_.size(); ++k) line.push_back(FieldGet(static_cast<int>(k + 1), aFields_, translate));
        rows[static_cast<size_t>(n - 1)] = Value(std::move(line));
        if (n > args.rowLimit) break;
    }
    rows.resize(static_cast<size_t>(n));
    // Leaving at the row limit has rc 0 and the end of the result 100; neither is an error. After
    // a failure the rows already read stay in the list.
    if (rc != 0 && rc != 100) fetchFailed(args, res, rc, cLastComm_);
}

void SR_CONNECTION::execTextMode(ExecResult& res) {
    aFields_ = IniFields(false, "", "", false, "", SR_RECNONAME(), SR_DELETEDNAME());
    std::vector<size_t> widths;
    std::string out;
    for (const ColumnDescription& d : aFields_) {
        // A memo column gets 30 characters, or 79 with lShowTxtMemo, unless its name is longer.
        // For other types a negative Len counts as 0, since the cast to size_t would make it huge.
        size_t w = d.Type == "M" ? std::max<size_t>(d.Name.size(), lShowTxtMemo ? 79 : 30)
                                 : std::max<size_t>(d.Name.size(), static_cast<size_t>(std::max(d.Len, 0)));
        widths.push_back(w);
        // Dashes fill the heading: "ID" in a width of 5 gives "ID---" and a blank.
        out += padTo(d.Name, w, '-') + " ";
    }
    out += kCrLf;
    int lines = 0;
    int rc = 0;
    // The limit is tested before Fetch, so no row is fetched just to be dropped, and rc stays 0
    // when the limit ends the loop.
    while (lines < nMaxTextLines && (rc = Fetch()) == 0) {
        for (size_t k = 0; k < aFields_.size(); ++k) {
            const Value& v = FieldGet(static_cast<int>(k + 1), aFields_);
            // Just the first line of a memo is shown; a line break inside a cell would break the
            // row.
            std::string t = aFields_[k].Type == "M" && v.isText()
                                ? std::string(v.text().substr(0, v.text().find_first_of("\r\n")))
                                : valueAsText(v, aFields_[k]);
            out += padTo(t, widths[k], ' ') + " ";
        }
        out += kCrLf;
        ++lines;
    }
    // Stored before the error test, so the lines read before a failed fetch are kept. This mode
    // does not raise; the failure goes into the result.
    cResult_ = out;
    if (rc != 0 && rc != 100) {
        res.ok = false;
        res.code = rc;
        res.error = LastError();
        cSQLError_ = res.error;
    }
}

}  // namespace pelorix
