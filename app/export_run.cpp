#include "app/export_run.h"

#include "app/duplicate_fields.h"
#include "app/export_work_folder.h"
#include "app/parallel_tables.h"
#include "app/row_progress.h"
#include "app/settings_table.h"
#include "app/windows.h"
#include "app/work_area_helpers.h"
#include "base/error.h"
#include "base/file_names.h"
#include "sql/connection_factory.h"
#include "sql/sql_access.h"
#include "table/file_utils.h"
#include "table/table_ops.h"
#include "table/table_replace.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace pelorix {

namespace {

constexpr const char* kNotConnected = "Não Conectou ao Banco de Dados, Favor revisar";
constexpr const char* kNoTables = "Não foi localizada Nenhuma Tabela, Favor revisar o banco de dados";
constexpr const char* kOutputAlias = "relator1";
constexpr const char* kFolderBusy = "outra exportação está em andamento nesta pasta";
constexpr const char* kStoppedReason = "exportação interrompida pelo usuário";
// Seconds the check of the session after a failed table waits for its answer.
constexpr int kSessionCheckSeconds = 30;

// Closes every open table except the settings table.
void closeAllButSettings() {
    const int settings = SELECT(kSettingsAlias);
    for (int area = 1; area <= 65534; ++area) {
        if (area == settings || workAreaAt(area) == nullptr) continue;
        DBSELECTAREA(area);
        DBCLOSEAREA();
    }
    if (settings > 0) DBSELECTAREA(settings);
}

void discardWorkFiles(const std::string& workBase) {
    FERASE(Value(workBase + ".dbf"));
    FERASE(Value(workBase + ".fpt"));
    FERASE(Value(workBase + ".cpg"));
}

// The statement that exports a whole table of the catalog.
std::string selectAll(const CatalogTable& table) {
    SR_CONNECTION* conn = SR_GETCNN();
    return conn != nullptr ? "select * from " + conn->QuoteIdentifier(table.exactName) : std::string();
}

// Where a table being written tells its rows: the server's estimate when it
// begins, then the rows written every kRowsBetweenProgressChecks rows.
struct RowsSink {
    std::function<void(std::optional<uint64_t>)> begin;
    std::function<void(uint64_t)> rows;
};

// Exports the result of `statement` (a table's, or the user's query) through
// the active connection into the run's work folder as table `name` and moves
// it into place; a table that receives nothing for `idleSeconds` is cancelled.
// `catalogName` is the table's name in the catalog, whose size the server may
// estimate; nullptr for a query, whose size nobody knows beforehand.
TableOutcome exportTable(const std::string& statement, const std::string* catalogName, const std::string& name,
                         const std::string& workFolder, const ExportRunOptions& options, const RowsSink& sink) {
    const int idleSeconds = options.idleTimeoutSeconds;
    TableOutcome out;
    out.name = name;
    SR_CONNECTION* conn = SR_GETCNN();
    if (conn == nullptr) {
        out.error = "sem conexão com o banco de dados";
        return out;
    }
    const std::string workBase = workFolder + "\\" + name;
    const std::string finalBase = "dbf\\" + name;
    discardWorkFiles(workBase);

    ExecArgs a;
    a.fetch = true;
    a.outputFile = workBase;
    a.alias = kOutputAlias;
    a.skipRecno = true;
    a.tableLabel = name;
    a.idleLimitSeconds = idleSeconds;
    a.codePage = options.codePage;
    a.statementAsGiven = catalogName == nullptr;
    sink.begin(catalogName != nullptr ? conn->EstimatedRows(*catalogName) : std::nullopt);
    a.onProgress = sink.rows;
    a.progressEvery = kRowsBetweenProgressChecks;
    const ExecResult r = conn->Exec(statement, a);
    closeAlias(kOutputAlias);
    out.report = r.report;
    if (!r.ok) {
        // The work files go first: on a full disk they hold the space that
        // the log line needs. The statement's own report may have been lost
        // for that reason, so this line carries the cause as well.
        discardWorkFiles(workBase);
        const std::string& cause = r.cause;
        SR_LOGFILE("sqlerror.log", {Value("Table " + name + " not exported: " + cause)});
        out.error = r.idleCancelled
                        ? fmt::format("o servidor não enviou dados por {} s; a tabela foi cancelada", idleSeconds)
                        : "o banco de dados ou a gravação do arquivo falhou: " + cause;
        return out;
    }
    std::string why;
    if (!replaceTablePair(workBase, finalBase, why)) {
        discardWorkFiles(workBase);
        SR_LOGFILE("sqlerror.log", {Value("Table " + name + " not exported: not moved into place: " + why)});
        out.error = "o arquivo pronto não pôde ser posto na pasta dbf (" + why + ")";
        return out;
    }
    out.written = true;
    out.status = TableStatus::Exported;
    return out;
}

// After a failed table: is the server still there?
bool connectionAlive() {
    SR_CONNECTION* conn = SR_GETCNN();
    if (conn == nullptr) return false;
    ScopedErrorHandler quiet([](const ErrorRecord& rec) {
        return rec.canDefault ? ErrorAnswer::Default : ErrorAnswer::Break;
    });
    try {
        return conn->SessionAlive(kSessionCheckSeconds);
    } catch (const ErrorBreak&) {
        return false;
    }
}

void offerViewer(Windows& w, const std::vector<std::string>& tableFiles) {
    const int pos = w.chooseFromList(tableFiles, "Seleciona uma Tabela");
    if (pos <= 0 || static_cast<size_t>(pos) > tableFiles.size()) {
        w.message("Nenhuma Tabela Selecionada, Favor Revisar");
        return;
    }
    const std::string& f = tableFiles[static_cast<size_t>(pos - 1)];
    const std::string base = f.substr(0, f.size() - 4);
    // A table held by another process is simply not shown.
    std::string why;
    const bool opened = openTableQuietly(base, "TEMP", true, why);
    if (!opened) return;
    DBSELECTAREA("TEMP");
    w.viewTable(SELECT());
    closeAlias("TEMP");
}

}  // namespace

std::string unexportableReason(const std::string& name) {
    if (name.empty()) return "o nome está vazio";
    for (unsigned char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c > 127 || (c >= '0' && c <= '9') ||
                        c == '_' || c == '$';
        if (ok) continue;
        if (c == '-') return "o nome tem hífen, que um nome de arquivo de tabela não pode ter";
        if (c == ' ') return "o nome tem espaço em branco, que um nome de arquivo de tabela não pode ter";
        if (c < 32 || c == 127) return "o nome tem um caractere de controle, que um nome de arquivo de tabela não pode ter";
        return std::string("o nome tem o caractere \"") + static_cast<char>(c) +
               "\", que um nome de arquivo de tabela não pode ter";
    }
    return {};
}

bool isExportableName(const std::string& name) { return unexportableReason(name).empty(); }

std::string exportProgressText(size_t i, size_t total, const std::string& name) {
    // i / total * 100 rounded to the nearest whole number, halves upwards.
    const size_t percent = (i * 200 + total) / (2 * total);
    return fmt::format("Aguarde, Exportando Tabela.: {:>4} % - {}", percent, name);
}

int connectProfile(const Profile& p) {
    const auto row = kindDefaults(p.VTIPO_SQL);
    if (!row || row->connectionType == 0) return -1;
    return SR_ADDCONNECTION(row->connectionType, connectionString(p));
}

bool TESTA_CONEXAO_SQL(Windows& w, const std::string& kind, const std::string& host, const std::string& port,
                       const std::string& database, const std::string& user, const std::string& password,
                       const std::string& charset) {
    RoutineScope scope("TESTA_CONEXAO_SQL");
    w.busyOpen("Aguarde Testando conexão...");
    const Profile p{kind, host, port, database, user, password, charset};
    const int handle = connectProfile(p);
    w.busyClose();
    if (handle < 0) {
        w.setTested(false);
        w.message(kNotConnected);
        return false;
    }
    SR_ENDCONNECTION(handle);
    w.setTested(true);
    w.message("Conexão realizada com Sucesso");
    return true;
}

namespace {

// Takes the run's work folder inside kExportWorkFolder; nullptr when another
// run holds it (result FolderBusy) or it cannot be used, each said to the user.
std::unique_ptr<ExportWorkFolder> takeWorkFolder(Windows& w, ExportRunResult& result) {
    ExportWorkFolder::Outcome outcome;
    std::string why;
    std::unique_ptr<ExportWorkFolder> work = ExportWorkFolder::take(kExportWorkFolder, outcome, why);
    if (work) return work;
    if (outcome == ExportWorkFolder::Outcome::Busy) {
        result.status = ExportStatus::FolderBusy;
        w.message(kFolderBusy);
    } else {
        SR_LOGFILE("sqlerror.log", {Value("Export not started: " + why)});
        w.message("A pasta de trabalho não pôde ser usada: " + why);
    }
    return nullptr;
}

// Loads the saved profile into `p` and connects with it: the handle, or -1
// when there is no profile or no connection (said to the user).
int connectSavedProfile(Windows& w, Profile& p) {
    if (!loadProfile(p)) {
        w.message("Ainda não foi configurado uma conexão SQL, Favor Revisar");
        return -1;
    }
    w.busyOpen("Aguarde Conectando ao Banco.: " + p.VTIPO_SQL);
    const int handle = connectProfile(p);
    w.busyClose();
    if (handle < 0) w.message(kNotConnected);
    return handle;
}

// The tables the user chooses among the catalog's names. None when the
// catalog is empty or nothing was chosen: then the connection is ended and
// the user told so.
std::vector<std::string> chooseFromCatalog(Windows& w, int handle, const std::vector<CatalogTable>& catalog) {
    std::vector<std::string> chosen;
    if (!catalog.empty()) {
        std::vector<std::string> offered;
        offered.reserve(catalog.size());
        for (const CatalogTable& t : catalog) offered.push_back(t.name);
        chosen = w.chooseTables(offered);
    }
    if (chosen.empty()) {
        SR_ENDCONNECTION(handle);
        w.message(kNoTables);
    }
    return chosen;
}

// The catalog's tables whose lower-case name is `name`, in catalog order.
std::vector<const CatalogTable*> catalogMatches(const std::vector<CatalogTable>& catalog, const std::string& name) {
    std::vector<const CatalogTable*> matches;
    for (const CatalogTable& t : catalog)
        if (lowerAscii(t.name) == name) matches.push_back(&t);
    return matches;
}

// One chosen table (first of its name): exported from its first catalog
// match, or put in the result with the reason it is not. A failed table
// checks whether the server is still there; once it is not, the tables
// after it are not tried.
void exportChosenTable(const std::string& name, const std::vector<const CatalogTable*>& matches,
                       const std::string& runFolder, const ExportRunOptions& options, const RowsSink& sink,
                       bool& connectionLost, ExportRunResult& result) {
    if (const std::string reason = unexportableReason(name); !reason.empty()) {
        result.tables.push_back({name, false, reason, {}, TableStatus::PassedOver});
        SR_LOGFILE("sqlerror.log", {Value("Table " + name + " passed over: not a valid file name")});
    } else if (connectionLost) {
        result.tables.push_back({name, false, "a conexão com o servidor foi perdida", {}, TableStatus::PassedOver});
    } else {
        TableOutcome out = !matches.empty() ? exportTable(selectAll(*matches.front()), &matches.front()->exactName,
                                                          name, runFolder, options, sink)
                                            : TableOutcome{name, false, "a tabela não está no banco de dados", {}};
        if (matches.empty()) SR_LOGFILE("sqlerror.log", {Value("Table " + name + " not exported: not in the catalog")});
        if (!out.written) connectionLost = !connectionAlive();
        result.tables.push_back(std::move(out));
    }
}

// The catalog matches after the first: their file is taken by the first.
void reportCaseTwins(const std::string& name, const std::vector<const CatalogTable*>& matches,
                     ExportRunResult& result) {
    for (size_t m = 1; m < matches.size(); ++m) {
        const std::string& other = matches[m]->exactName;
        result.tables.push_back({other, false,
                                 "a tabela " + matches.front()->exactName +
                                     ", de mesmo nome a não ser por maiúsculas e minúsculas, já ocupa o "
                                     "arquivo dbf\\" + name + ".dbf",
                                 {}, TableStatus::PassedOver});
        SR_LOGFILE("sqlerror.log", {Value("Table " + other + " not exported: its name differs from " +
                                          matches.front()->exactName + " only in case")});
    }
}

// True when the user asked to stop and confirms it after table `i` of
// `chosen` (1-based); the tables never reached are then named in the result.
bool stopConfirmed(Windows& w, const std::vector<std::string>& chosen, size_t i, ExportRunResult& result) {
    if (!w.stopRequested() || !w.question("Deseja Realmente Parar a Exportação de dados ?")) return false;
    result.stopped = true;
    for (size_t k = i; k < chosen.size(); ++k) {
        result.tables.push_back({chosen[k], false, kStoppedReason, {}, TableStatus::Stopped});
        SR_LOGFILE("sqlerror.log", {Value("Table " + chosen[k] + " not exported: " + kStoppedReason)});
    }
    return true;
}

// Per chosen table: whether its name was chosen before (the names differ
// only in case); such a table is reported with the first.
std::vector<bool> chosenBefore(const std::vector<std::string>& chosen) {
    std::vector<bool> again(chosen.size(), false);
    for (size_t i = 0; i < chosen.size(); ++i)
        again[i] = std::find(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(i), chosen[i]) !=
                   chosen.begin() + static_cast<std::ptrdiff_t>(i);
    return again;
}

// Tables whose names differ only in case would share one file: the first in
// catalog order is exported, the others are reported.
void exportChosen(const std::vector<CatalogTable>& catalog, const std::string& name, bool again,
                  const std::string& runFolder, const ExportRunOptions& options, const RowsSink& sink,
                  bool& connectionLost, ExportRunResult& result) {
    closeAlias(kOutputAlias);
    if (again) return;
    const std::vector<const CatalogTable*> matches = catalogMatches(catalog, name);
    exportChosenTable(name, matches, runFolder, options, sink, connectionLost, result);
    reportCaseTwins(name, matches, result);
}

// The sink that shows a table's rows after its busy `text`; `progress` (kept
// by the caller, as `w` and `text`) is made when the table begins.
RowsSink busyRows(Windows& w, const std::string& text, std::optional<RowProgress>& progress) {
    return {[&w, &text, &progress](std::optional<uint64_t> estimate) {
                progress.emplace(estimate,
                                 [&w, &text](const std::string& rows) { w.busyProgress(text + " - " + rows); });
            },
            [&progress](uint64_t rows) { progress->rows(rows); }};
}

// Exports the chosen tables in order, each with its progress text and its
// rows, until the user stops the run.
void exportChosenTables(Windows& w, const std::vector<CatalogTable>& catalog, const std::vector<std::string>& chosen,
                        const std::string& runFolder, const ExportRunOptions& options, ExportRunResult& result) {
    bool connectionLost = false;
    const std::vector<bool> again = chosenBefore(chosen);
    for (size_t i = 1; i <= chosen.size(); ++i) {
        const std::string& name = chosen[i - 1];
        const std::string text = exportProgressText(i, chosen.size(), name);
        w.busyText(text);
        std::optional<RowProgress> progress;
        const RowsSink sink = busyRows(w, text, progress);
        exportChosen(catalog, name, again[i - 1], runFolder, options, sink, connectionLost, result);
        if (stopConfirmed(w, chosen, i, result)) break;
    }
}

// Exports the result of the user's query into its table, as a table is.
void exportQueryResult(Windows& w, const ExportRunOptions& options, const std::string& runFolder,
                       ExportRunResult& result) {
    const std::string& name = options.queryName;
    if (const std::string reason = unexportableReason(name); !reason.empty()) {
        result.tables.push_back({name, false, reason, {}, TableStatus::PassedOver});
        SR_LOGFILE("sqlerror.log", {Value("Query result " + name + " passed over: not a valid file name")});
        return;
    }
    const std::string text = exportProgressText(1, 1, name);
    w.busyText(text);
    closeAlias(kOutputAlias);
    std::optional<RowProgress> progress;
    const RowsSink sink = busyRows(w, text, progress);
    result.tables.push_back(exportTable(options.query, nullptr, name, runFolder, options, sink));
    stopConfirmed(w, {}, 0, result);
}

// The same with options.jobs tables at once, each on a connection of its own
// made with the profile `p` (parallel_tables.h). The outcomes and log lines
// come in table order, as from exportChosenTables.
void exportChosenTablesAtOnce(Windows& w, const Profile& p, const std::vector<CatalogTable>& catalog,
                              const std::vector<std::string>& chosen, const std::string& runFolder,
                              const ExportRunOptions& options, ExportRunResult& result) {
    bool stopped = false;
    const std::vector<bool> again = chosenBefore(chosen);
    std::vector<ExportRunResult> each(chosen.size());
    ParallelTables work;
    work.count = chosen.size();
    work.jobs = options.jobs;
    work.open = [&p] { return connectProfile(p) > 0; };
    work.close = [] { SR_ENDCONNECTION(); };
    work.run = [&](size_t i, TableFigures& figures) {
        const RowsSink sink{[&figures](std::optional<uint64_t> estimate) { figures.begin(estimate); },
                            [&figures](uint64_t rows) { figures.rows(rows); }};
        // A failed table checks this worker's own session; once it is lost
        // the worker ends, and the workers still connected take the rest.
        bool lost = false;
        exportChosen(catalog, chosen[i], again[i], runFolder, options, sink, lost, each[i]);
        return !lost;
    };
    work.started = [&](size_t i) { w.busyText(exportProgressText(i + 1, chosen.size(), chosen[i])); };
    work.progress = [&w](const std::string& text) { w.busyProgress("Aguarde, Exportando Tabelas.: " + text); };
    work.name = [&chosen](size_t i) { return chosen[i]; };
    work.stopRequested = [&] {
        stopped = w.stopRequested() && w.question("Deseja Realmente Parar a Exportação de dados ?");
        return stopped;
    };
    const size_t taken = runTablesInParallel(work);
    for (size_t i = 0; i < taken; ++i)
        for (TableOutcome& t : each[i].tables) result.tables.push_back(std::move(t));
    result.stopped = stopped;
    for (size_t k = taken; k < chosen.size(); ++k) {
        const std::string reason = stopped ? kStoppedReason : "sem conexão com o banco de dados";
        result.tables.push_back(
            {chosen[k], false, reason, {}, stopped ? TableStatus::Stopped : TableStatus::Failed});
        SR_LOGFILE("sqlerror.log", {Value("Table " + chosen[k] + " not exported: " +
                                          (stopped ? std::string(kStoppedReason) : "no connection of its own"))});
    }
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    return list;
}

// The run's status, the messages naming what was not written or checked,
// and the question whether to view a table (then the viewer).
void reportOutcome(Windows& w, ExportRunResult& result) {
    std::vector<std::string> failed;
    for (const TableOutcome& t : result.tables)
        if (!t.written) failed.push_back(t.name);
    result.status = failed.empty() && result.repairFailed.empty() ? ExportStatus::AllWritten : ExportStatus::SomeFailed;
    std::string question = "Exportação de dados concluida com Sucesso, Deseja Visualizar Alguma Tabela ?";
    if (!failed.empty()) {
        w.message("As seguintes Tabelas não foram exportadas: " + joinNames(failed) +
                  ". Verifique o arquivo sqlerror.log");
        question = "Exportação de dados concluida, Deseja Visualizar Alguma Tabela ?";
    }
    if (!result.repairFailed.empty()) {
        w.message("Os seguintes arquivos não puderam ser verificados: " + joinNames(result.repairFailed) +
                  ". Verifique o arquivo sqlerror.log");
        question = "Exportação de dados concluida, Deseja Visualizar Alguma Tabela ?";
    }
    if (result.stopped) question = "Exportação de dados interrompida, Deseja Visualizar Alguma Tabela ?";
    if (w.question(question)) offerViewer(w, result.tableFiles);
}

}  // namespace

ExportRunResult EXPORTA_SQL(Windows& w, const ExportRunOptions& options) {
    RoutineScope scope("EXPORTA_SQL");
    ExportRunResult result;
    static bool running = false;
    if (running) return result;
    running = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{running};

    // One export at a time works in a folder; the second says so at once.
    std::unique_ptr<ExportWorkFolder> work = takeWorkFolder(w, result);
    if (!work) return result;
    Profile p;
    const int handle = connectSavedProfile(w, p);
    if (handle < 0) return result;
    // A query is exported on its own: no catalog, no choice.
    const bool query = !options.query.empty();
    const std::vector<CatalogTable> catalog = query ? std::vector<CatalogTable>() : SR_LISTTABLES_EXACT();
    const std::vector<std::string> chosen =
        query ? std::vector{options.queryName} : chooseFromCatalog(w, handle, catalog);
    if (chosen.empty()) return result;

    w.busyOpen("Aguarde Exportando Tabelas..");
    // The kind's step before an export (Firebird: FLOAT columns become DOUBLE PRECISION).
    if (const BackendDescriptor* kind = kindOfText(p.VTIPO_SQL); kind != nullptr && kind->beforeExport != nullptr)
        kind->beforeExport(*SR_GETCONNECTION());
    // The workers' sessions see only what is committed: the step's changes too.
    if (!query && options.jobs > 1) SR_GETCONNECTION()->Commit();
    if (query) exportQueryResult(w, options, work->runFolder(), result);
    else if (options.jobs > 1) exportChosenTablesAtOnce(w, p, catalog, chosen, work->runFolder(), options, result);
    else exportChosenTables(w, catalog, chosen, work->runFolder(), options, result);
    SR_ENDCONNECTION(handle);

    w.busyText("Aguarde, Verificando estruturas Duplicadas...");
    result.tableFiles = repairDuplicateFieldNames(w, &result.repairFailed, work->runFolder(), &result.renames);
    work.reset();  // the folder is free again before the questions, which may wait long
    w.busyClose();
    closeAllButSettings();
    reportOutcome(w, result);
    return result;
}

}  // namespace pelorix
