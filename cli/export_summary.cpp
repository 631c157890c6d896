/*
 * Builds the JSON text that sums up an export run. The tables are walked in run order, each giving
 * one entry and possibly several warnings; renames and failed repairs follow. Names and messages
 * become UTF-8 and file names become paths before they enter the JSON. No state is kept between
 * calls.
 */
#include "cli/export_summary.h"

#include "app/terminal_text.h"
#include "base/code_page.h"
#include "base/file_names.h"

#include <nlohmann/json.hpp>

namespace pelorix {

namespace {

using json = nlohmann::ordered_json;

const char* tableStatusText(TableStatus s) {
    switch (s) {
        case TableStatus::Exported: return "exported";
        case TableStatus::PassedOver: return "passed_over";
        case TableStatus::Stopped: return "stopped";
        case TableStatus::Failed: break;
    }
    return "failed";
}

const char* runStatusText(const ExportRunResult& r, bool stopped) {
    // A stop outranks the run's own status: even with AllWritten, either flag makes the result
    // "stopped".
    if (r.stopped || stopped) return "stopped";
    switch (r.status) {
        case ExportStatus::AllWritten: return "exported";
        case ExportStatus::SomeFailed: return "some_failed";
        case ExportStatus::FolderBusy: return "folder_busy";
        case ExportStatus::NothingExported: break;
    }
    return "nothing_exported";
}

// A table file's system name ("dbf\itens.dbf") as the path a script opens
// from the run's folder: "/" between folders, each name as on disk (UTF-8).
std::string shownPath(const std::string& systemName) {
    std::string path;
    size_t at = 0;
    while (true) {
        const size_t end = systemName.find_first_of("\\/", at);
        // For the last part `end` is npos, so the length is huge and substr cuts it to the rest.
        // "dbf\itens.dbf" splits at 3, `at` becomes 4, and "itens.dbf" is the final part.
        path += realFileName(systemName.substr(at, end - at));
        if (end == std::string::npos) return path;
        path += '/';
        at = end + 1;
    }
}

// The counts of one table, one entry per column and kind of problem.
void addWarnings(const TableOutcome& t, json& warnings) {
    // Column names are converted with the code page of the table's own report; the table name is
    // converted without one.
    const CodePage* page = codePageByNumber(t.report.codePage);
    const std::string table = utf8FromTableText(t.name);
    const std::pair<const char*, const std::vector<ColumnCount>*> kinds[] = {
        {"overflow", &t.report.overflow},           {"logical_coerced", &t.report.logicalCoerced},
        {"invalid_date", &t.report.invalidDates},   {"replaced_char", &t.report.replacedChars},
        {"unmapped", &t.report.unmapped},
    };
    for (const auto& [kind, counts] : kinds)
        for (const ColumnCount& c : *counts)
            warnings.push_back(
                {{"table", table}, {"column", utf8FromTableText(c.column, page)}, {"kind", kind}, {"count", c.count}});
    // This concerns the whole file, so the column is null and the count is fixed at 1.
    if (t.report.sizeWarning)
        warnings.push_back({{"table", table}, {"column", nullptr}, {"kind", "file_over_2gb"}, {"count", 1}});
}

json tableEntry(const TableOutcome& t) {
    // Decides four fields together: a table not exported gets a null file and 0 rows, whatever its
    // report counted, and only then a reason.
    const bool exported = t.status == TableStatus::Exported;
    return {
        {"name", utf8FromTableText(t.name)},
        {"file", exported ? json(shownPath("dbf\\" + t.name + ".dbf")) : json(nullptr)},
        {"rows", exported ? t.report.rows : 0},
        {"status", tableStatusText(t.status)},
        {"reason", exported ? json(nullptr) : json(utf8FromTableText(t.error))},
    };
}

}  // namespace

std::string exportSummaryJson(const ExportRunResult& r, int exitStatus, bool stopped) {
    // Starting as arrays makes empty lists print as [] rather than null.
    json tables = json::array(), warnings = json::array(), renames = json::array(), repairFailed = json::array();
    for (const TableOutcome& t : r.tables) {
        tables.push_back(tableEntry(t));
        // Runs whatever the table's status, so a failed table can still have warnings.
        addWarnings(t, warnings);
    }
    for (const FieldRename& f : r.renames)
        renames.push_back({{"file", shownPath(f.file)},
                           {"position", f.position},
                           {"from", utf8FromTableText(f.from)},
                           {"to", utf8FromTableText(f.to)}});
    for (const std::string& f : r.repairFailed) repairFailed.push_back(shownPath(f));
    // ordered_json keeps the keys in the order written here.
    const json summary = {
        {"status", runStatusText(r, stopped)}, {"exit_code", exitStatus}, {"tables", tables},
        {"warnings", warnings},                {"renames", renames},      {"repair_failed", repairFailed},
    };
    // Every text above is UTF-8 already; a byte that is not would be
    // replaced rather than end the summary.
    return summary.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace pelorix
