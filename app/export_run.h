// The connection test and the export run: connect with the saved profile,
// list and choose tables, write each chosen table into "dbf", repair
// duplicate field names, and offer one of the written tables for viewing.
#pragma once

#include "app/duplicate_fields.h"
#include "app/profile.h"
#include "sql/connection.h"

#include <string>
#include <vector>

namespace pelorix {

class Windows;

// Connects once with the given profile values and reports the result through
// the windows. Returns true when the connection was made.
bool TESTA_CONEXAO_SQL(Windows& w, const std::string& kind, const std::string& host, const std::string& port,
                       const std::string& database, const std::string& user, const std::string& password,
                       const std::string& charset);

// Opens a connection for the profile's kind; the handle, or -1 when no
// connection was made (also for a kind without connector).
int connectProfile(const Profile& p);

// True for a table name that may be used in a statement and a file name:
// letters (A-Z, a-z, any byte above 127), digits, "_" and "$" only.
bool isExportableName(const std::string& name);
// Why `name` cannot be used as a table name, in the words the run reports it
// with; empty when it can.
std::string unexportableReason(const std::string& name);

// The busy text of table i of total: "Aguarde, Exportando Tabela.: " + the
// percentage rounded half up, right-aligned in 4 characters, + " % - " + name.
std::string exportProgressText(size_t i, size_t total, const std::string& name);

// What became of a chosen table.
enum class TableStatus {
    Failed,      // tried and not written
    Exported,    // written into its file
    PassedOver,  // not tried: its name cannot be a file name, its file is taken by a
                 // table of the same name but for case, or the connection was lost
    Stopped,     // not reached: the user stopped the run before it
};

struct TableOutcome {
    std::string name;        // the chosen (lower-case) name
    bool written = false;
    std::string error;       // why it was not written
    ExportReport report;     // rows written, overflow and coercion counts, size warning
    TableStatus status = TableStatus::Failed;
};

enum class ExportStatus {
    NothingExported,  // no profile, no connection, no table chosen
    FolderBusy,       // another export works in this folder: nothing done
    AllWritten,       // every chosen table was written
    SomeFailed,       // a chosen table was not written (failed, or not reached after a stop),
                      // or the repair pass failed on a file
};

struct ExportRunResult {
    ExportStatus status = ExportStatus::NothingExported;
    std::vector<TableOutcome> tables;       // one per chosen table reached
    std::vector<std::string> tableFiles;    // files the repair pass examined
    std::vector<std::string> repairFailed;  // files the repair pass could not check or rebuild
    std::vector<FieldRename> renames;       // fields the repair pass renamed
    bool stopped = false;                   // the user stopped the run
};

// Seconds a table may receive nothing from the server before it is cancelled.
inline constexpr int kDefaultIdleTimeoutSeconds = 600;

struct ExportRunOptions {
    // A table that receives nothing from the server for this many seconds is
    // cancelled and reported as failed, and the run goes on (0: no limit).
    int idleTimeoutSeconds = kDefaultIdleTimeoutSeconds;
    // The code page of the tables' text; nullptr: none chosen (the backend's
    // own: 1252, or the page a Firebird connection's charset delivers).
    const CodePage* codePage = nullptr;
    // Not empty: the run exports the result of this statement, sent as it
    // is, into "dbf\" + queryName instead of choosing tables. The name must
    // be a table name (lower case, as chosen tables are, isExportableName).
    std::string query;
    std::string queryName;
    // Tables exported at once, each on a connection of its own (1 to
    // kMaxJobs of parallel_tables.h); the files and logs come out as with 1.
    int jobs = 1;
};

// The export run. Re-entrant calls (a second run started while one is going)
// return at once with NothingExported.
ExportRunResult EXPORTA_SQL(Windows& w, const ExportRunOptions& options = {});

// The work folder inside "dbf" where a table is written before it is moved
// into place; listings of "dbf\*.dbf" do not show it. Each run works in a
// folder of its own inside it, under the folder's lock (export_work_folder.h),
// and removes it again.
inline constexpr const char* kExportWorkFolder = "dbf\\.export";

}  // namespace pelorix
