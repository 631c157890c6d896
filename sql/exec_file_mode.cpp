// Exec in file mode: the rows of a result appended to a table file. Every
// value takes one way: the backend hands the row's cells (RowValues), or
// the texts of text cells (PutRow), and the put chosen for its column at the
// start writes each into the record buffer. What the export counts lives in
// one ExportCounts, from which the report and its log lines are made at the
// end.
#include "base/file_names.h"
#include "sql/column_put.h"
#include "sql/connection.h"
#include "sql/log_file.h"
#include "sql/runtime_error.h"
#include "table/code_page_files.h"
#include "table/table_ops.h"

#include <fmt/format.h>

#include <stdexcept>

namespace pelorix {

namespace {

constexpr const char* kCrLf = "\r\n";
// The record count of a table file is an unsigned 32-bit number.
constexpr uint64_t kMaxRecords = 0xFFFFFFFFULL;
constexpr uint64_t kLargeFileBytes = 0x80000000ULL;  // 2 GB

// The statement as shown in an error text.
std::string shownStatement(const std::string& statement) {
    if (statement.size() > 10000) return statement.substr(0, 2000) + " ... (command too long to display here)";
    return statement;
}

// The export's output: the table file, new or already open under the alias.
struct Output {
    WorkArea* area = nullptr;
    bool created = false;
    std::vector<int> fieldOf;  // per column: its field (1-based), 0 when the column is not written
};

// A new output table declares the page its text is written in.
void declarePage(const std::string& file, const CodePage* page) {
    if (page == nullptr) return;
    std::string why;
    const std::string base = extensionOf(file).empty() ? file : stripExtension(file);
    if (!declareCodePage(base, *page, why)) throw std::runtime_error("The table file " + file + ": " + why);
}

// Creates (or selects, when the alias is open) the output table. Columns
// named as the record number are left out when the caller asks so.
void openOutput(const ColumnList& fields, const ExecArgs& args, Output& out) {
    const std::string& file = *args.outputFile;
    out.fieldOf.assign(fields.size(), 0);
    if (SELECT(*args.alias) == 0) {
        ColumnList structure;
        for (size_t k = 0; k < fields.size(); ++k) {
            if (args.skipRecno && fields[k].Name.compare(0, args.recnoName->size(), *args.recnoName) == 0) continue;
            structure.push_back(fields[k]);
            out.fieldOf[k] = static_cast<int>(structure.size());
        }
        // A table file has one field at least; a result may have none
        // (PostgreSQL's "select from t").
        if (structure.empty()) throw std::runtime_error("The result has no column to write into " + file);
        if (!DBCREATE(Value(file), Value(structureOf(SR_ADJUSTNUM(structure))), SR_SETRDDTEMP()))
            throw std::runtime_error("The table file " + file + " could not be created");
        out.created = true;
        declarePage(file, args.codePage);
        if (!DBUSEAREA(true, SR_SETRDDTEMP(), Value(file), *args.alias, false))
            throw std::runtime_error("The table file " + file + " could not be opened");
    } else {
        DBSELECTAREA(*args.alias);
        for (size_t k = 0; k < fields.size(); ++k) out.fieldOf[k] = static_cast<int>(k + 1);
    }
    out.area = currentWorkArea();
    if (out.area == nullptr) throw std::runtime_error("The table file " + file + " is not open");
}

std::vector<ColumnPlan> planColumns(const ColumnList& fields, const Output& out) {
    std::vector<ColumnPlan> plan;
    for (size_t k = 0; k < fields.size(); ++k) {
        if (out.fieldOf[k] == 0) continue;  // dropped: not converted at all
        const FieldDesc* field = out.area->visibleField(out.fieldOf[k]);
        if (field == nullptr) throw std::runtime_error("Column " + fields[k].Name + " has no field to go to");
        const TextRule rule = textRuleOf(fields[k].SqlType);
        plan.push_back({k, field, columnPutOf(rule), textStepOf(rule, *field)});
    }
    return plan;
}

// The rows are read in bulk while alive, however the loop ends.
class BulkStream {
public:
    explicit BulkStream(SR_CONNECTION& c) : connection_(c) { connection_.StreamInBulk(true); }
    ~BulkStream() { connection_.StreamInBulk(false); }
    BulkStream(const BulkStream&) = delete;
    BulkStream& operator=(const BulkStream&) = delete;

private:
    SR_CONNECTION& connection_;
};

// Moves to the next row; false at the end of the result.
bool nextRow(SR_CONNECTION& c, const std::string& statement, bool translate) {
    // Fetch without a row to fill: the backend's move, one call.
    const int rc = c.FetchRaw(translate, c.aFields());
    IdleWatch::noteActivity();  // a row, or the end: the server answered
    if (rc == 100) return false;
    if (IdleWatch::cancelledHere()) throw std::runtime_error("The statement was cancelled");
    if (rc != 0) {
        throw std::runtime_error(std::string("SQLFetch Error") + kCrLf + c.LastError() + kCrLf +
                                 "Command sent to database : " + kCrLf + shownStatement(statement));
    }
    return true;
}

// Appends every row of the result to the output table.
void writeRows(SR_CONNECTION& c, const std::string& statement, const ExecArgs& args, const Output& out,
               const std::vector<ColumnPlan>& plan, ExportCounts& counts, ExportReport& report) {
    const std::string& file = *args.outputFile;
    std::vector<size_t> columns;
    for (const ColumnPlan& p : plan) columns.push_back(p.column);
    WorkArea& area = *out.area;
    const RowTarget target{area, plan, columns, counts, c.aFields(), file};
    const uint64_t startCount = static_cast<uint64_t>(LASTREC());
    const bool translate = args.translate.value_or(true);
    BulkStream bulk(c);
    uint64_t written = 0;
    // The row count at which the progress callback is next called: a compare
    // per row, no division.
    const uint64_t every = args.onProgress && args.progressEvery > 0 ? args.progressEvery : 0;
    uint64_t nextProgress = every > 0 ? every : UINT64_MAX;
    for (int64_t n = 1; n <= args.rowLimit && nextRow(c, statement, translate); ++n) {
        if (startCount + written >= kMaxRecords)
            throw std::runtime_error(fmt::format(
                "The table file {} would pass {} records, the most a table file can count", file, kMaxRecords));
        char* rec = area.appendInPlace();
        if (rec == nullptr) {
            if (!area.append(true)) throw std::runtime_error("A record could not be appended to " + file);
            rec = area.recordForChange();
            if (rec == nullptr) throw std::runtime_error("A record of " + file + " could not be changed");
        }
        c.PutRow(rec, target);
        ++written;
        if (written == nextProgress) [[unlikely]] {
            args.onProgress(written);
            nextProgress += every;
        }
    }
    report.rows = written;
    report.dataBytes = dbHeaderLength() + (startCount + written) * uint64_t{dbRecordLength()} + 1;
    DBGOTOP();
}

// One kind of count: where it is kept, where it is reported, and its log
// line (none: reported only; its cause was logged where it was found).
struct CountKind {
    std::vector<uint64_t> ExportCounts::*counts;
    std::vector<ColumnCount> ExportReport::*list;
    const char* logLine;
};

constexpr CountKind kCountKinds[] = {
    {&ExportCounts::overflow, &ExportReport::overflow, "Numbers too wide for their field were written as asterisks"},
    {&ExportCounts::logicalCoerced, &ExportReport::logicalCoerced,
     "Values other than 0 and 1 were turned into logicals"},
    {&ExportCounts::invalidDates, &ExportReport::invalidDates,
     "Dates a table file cannot hold were written as empty dates"},
    {&ExportCounts::replacedChars, &ExportReport::replacedChars, "Characters outside code page {} were written as ?"},
    {&ExportCounts::unmapped, &ExportReport::unmapped, nullptr},
};

// The counts into the report and "sqlerror.log", column by column.
void reportCounts(const ColumnList& fields, const ExportCounts& counts, const ExecArgs& args, ExportReport& report) {
    for (size_t k = 0; k < fields.size(); ++k) {
        for (const CountKind& kind : kCountKinds) {
            const uint64_t n = (counts.*kind.counts)[k];
            if (n == 0) continue;
            (report.*kind.list).push_back({fields[k].Name, n});
            if (kind.logLine != nullptr)
                SR_MSGLOGFILE({Value(fmt::format(fmt::runtime(kind.logLine), report.codePage)), Value("Table : " + args.tableLabel),
                               Value("Column : " + fields[k].Name), Value("Count : " + std::to_string(n))});
        }
    }
    if (report.dataBytes >= kLargeFileBytes) {
        report.sizeWarning = true;
        SR_MSGLOGFILE({Value("Table file larger than 2 GB"), Value("Table : " + args.tableLabel),
                       Value("File : " + *args.outputFile), Value("Bytes : " + std::to_string(report.dataBytes))});
    }
}

// A table file this export created is closed before the caller discards it.
void closeCreated(const Output& out, const ExecArgs& args) {
    if (!out.created || SELECT(*args.alias) == 0) return;
    try {
        DBSELECTAREA(*args.alias);
        DBCLOSEAREA();
    } catch (const ErrorBreak&) {
        // The table is discarded by the caller; a failed close adds nothing to report.
    }
}

}  // namespace

void RowTarget::failed(const ColumnPlan& p) const {
    throw std::runtime_error("The value of column " + fields[p.column].Name + " could not be written to " + file);
}

void RowTarget::unreadable() { throw std::runtime_error("The values of a row could not be read"); }

void SR_CONNECTION::PutRow(char* rec, const RowTarget& target) {
    const std::span<const CellValue> cells = RowValues(target.columns, target.counts);
    if (cells.size() < (target.columns.empty() ? 0 : target.columns.back() + 1)) RowTarget::unreadable();
    for (const ColumnPlan& p : target.plan) {
        bool coercedLogical = false;
        const PutResult r = p.put(target.area, rec, *p.field, cells[p.column], coercedLogical);
        if (r != PutResult::Ok || coercedLogical) [[unlikely]]
            target.note(p, r, coercedLogical);
    }
}

ExecResult SR_CONNECTION::execFileMode(const std::string& statement, const ExecArgs& args, ExecResult res) {
    // Any error raised while the table is written ends this table.
    BreakOnError guard;
    Output out;
    std::string failure;
    try {
        aFields_ = IniFields(false, "", "", false, "", *args.recnoName, *args.deletedName);
        ExportCounts counts(aFields_.size());
        res.report.codePage = args.codePage != nullptr ? args.codePage->number() : 0;
        openOutput(aFields_, args, out);
        writeRows(*this, statement, args, out, planColumns(aFields_, out), counts, res.report);
        reportCounts(aFields_, counts, args, res.report);
    } catch (const ErrorBreak& e) {
        failure = describe(e.record());
    } catch (const std::runtime_error& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        closeCreated(out, args);
        res.ok = false;
        if (res.code == 0 || res.code == 1) res.code = -2;
        res.error = LogRuntimeErr("Export of " + args.tableLabel + " failed" + kCrLf + failure);
    }
    return res;
}

}  // namespace pelorix
