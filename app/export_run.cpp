#include "app/export_run.h"

#include "app/duplicate_fields.h"
#include "app/export_work_folder.h"
#include "app/settings_table.h"
#include "app/windows.h"
#include "app/work_area_helpers.h"
#include "base/error.h"
#include "base/file_names.h"
#include "sql/connection_factory.h"
#include "sql/sql_access.h"
#include "table/file_utils.h"
#include "table/table_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace pelorix {

namespace fs = std::filesystem;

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
}

// Why a table name cannot be used, in the words the run reports it with.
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

// What a failed Exec says of its cause, on one line. A failed export's text
// reads "Export of T failed", the failure itself, then the handle and return
// code lines of the log ("Steatment handle  : ..."); a server's refusal is
// its own message.
std::string failureCause(const std::string& error) {
    std::string cause;
    size_t at = 0;
    while (at < error.size()) {
        const size_t end = std::min(error.find_first_of("\r\n", at), error.size());
        const std::string line = trim(error.substr(at, end - at));
        if (line.rfind("Steatment handle", 0) == 0) return cause;
        if (!line.empty()) cause += (cause.empty() ? "" : ": ") + line;
        at = end + 1;
    }
    return error.substr(0, error.find_first_of("\r\n"));
}

// Exports one table through the active connection into the run's work folder
// and moves it into place; a table that receives nothing for `idleSeconds` is
// cancelled.
TableOutcome exportTable(const CatalogTable& table, const std::string& name, const std::string& workFolder,
                         int idleSeconds) {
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
    const ExecResult r = conn->Exec("select * from " + conn->QuoteIdentifier(table.exactName), a);
    closeAlias(kOutputAlias);
    out.report = r.report;
    if (!r.ok) {
        // The work files go first: on a full disk they hold the space that
        // the log line needs. The statement's own report may have been lost
        // for that reason, so this line carries the cause as well.
        discardWorkFiles(workBase);
        const std::string cause = failureCause(r.error);
        SR_LOGFILE("sqlerror.log", {Value("Table " + name + " not exported: " + cause)});
        out.error = r.idleCancelled
                        ? fmt::format("o servidor não enviou dados por {} s; a tabela foi cancelada", idleSeconds)
                        : "o banco de dados ou a gravação do arquivo falhou: " + cause;
        return out;
    }
    std::string why;
    if (!moveTableIntoPlace(workBase, finalBase, why)) {
        discardWorkFiles(workBase);
        SR_LOGFILE("sqlerror.log", {Value("Table " + name + " not exported: not moved into place: " + why)});
        out.error = "o arquivo pronto não pôde ser posto na pasta dbf (" + why + ")";
        return out;
    }
    out.written = true;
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

bool isExportableName(const std::string& name) { return unexportableReason(name).empty(); }

namespace {

bool renameFile(const fs::path& from, const fs::path& to, std::string& why) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) why = ec.message();
    return !ec;
}

}  // namespace

bool moveTableIntoPlace(const std::string& workBase, const std::string& finalBase, std::string& why,
                        const RenameStep& renameStep) {
    const RenameStep step = renameStep ? renameStep : RenameStep(renameFile);
    const fs::path newDbf = resolvePath(workBase + ".dbf"), newFpt = resolvePath(workBase + ".fpt");
    const fs::path oldDbf = resolvePath(finalBase + ".dbf"), oldFpt = resolvePath(finalBase + ".fpt");
    const fs::path keptDbf = resolvePath(workBase + ".old.dbf"), keptFpt = resolvePath(workBase + ".old.fpt");
    std::error_code ec;
    const bool hadDbf = fs::exists(oldDbf, ec), hadFpt = fs::exists(oldFpt, ec);
    const bool newMemo = fs::exists(newFpt, ec);

    // The old table leaves first and the new table arrives last, so under the
    // table's name there is at any moment the old pair, the new pair, or no
    // table at all (a memo file without its table is read by no one).
    bool dbfKept = false, fptKept = false, fptMoved = false;
    auto undo = [&] {
        std::string ignored;
        if (fptMoved && !step(oldFpt, newFpt, ignored)) return;  // a new memo stays: no old table beside it
        if (fptKept && !step(keptFpt, oldFpt, ignored)) return;
        if (dbfKept) step(keptDbf, oldDbf, ignored);
    };
    if (hadDbf) {
        if (!step(oldDbf, keptDbf, why)) return false;
        dbfKept = true;
    }
    if (hadFpt) {
        if (!step(oldFpt, keptFpt, why)) {
            undo();
            return false;
        }
        fptKept = true;
    }
    if (newMemo) {
        if (!step(newFpt, oldFpt, why)) {
            undo();
            return false;
        }
        fptMoved = true;
    }
    if (!step(newDbf, oldDbf, why)) {
        undo();
        return false;
    }
    fs::remove(keptDbf, ec);
    fs::remove(keptFpt, ec);
    return true;
}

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
    ExportWorkFolder::Outcome outcome;
    std::string why;
    std::unique_ptr<ExportWorkFolder> work = ExportWorkFolder::take(kExportWorkFolder, outcome, why);
    if (!work) {
        if (outcome == ExportWorkFolder::Outcome::Busy) {
            result.status = ExportStatus::FolderBusy;
            w.message(kFolderBusy);
        } else {
            SR_LOGFILE("sqlerror.log", {Value("Export not started: " + why)});
            w.message("A pasta de trabalho não pôde ser usada: " + why);
        }
        return result;
    }

    Profile p;
    if (!loadProfile(p)) {
        w.message("Ainda não foi configurado uma conexão SQL, Favor Revisar");
        return result;
    }
    w.busyOpen("Aguarde Conectando ao Banco.: " + p.VTIPO_SQL);
    const int handle = connectProfile(p);
    w.busyClose();
    if (handle < 0) {
        w.message(kNotConnected);
        return result;
    }

    const std::vector<CatalogTable> catalog = SR_LISTTABLES_EXACT();
    if (catalog.empty()) {
        SR_ENDCONNECTION(handle);
        w.message(kNoTables);
        return result;
    }
    std::vector<std::string> offered;
    offered.reserve(catalog.size());
    for (const CatalogTable& t : catalog) offered.push_back(t.name);
    const std::vector<std::string> chosen = w.chooseTables(offered);
    if (chosen.empty()) {
        SR_ENDCONNECTION(handle);
        w.message(kNoTables);
        return result;
    }

    w.busyOpen("Aguarde Exportando Tabelas..");
    const size_t total = chosen.size();
    // The kind's step before an export (Firebird: FLOAT columns become DOUBLE PRECISION).
    if (const BackendDescriptor* kind = kindOfText(p.VTIPO_SQL); kind != nullptr && kind->beforeExport != nullptr)
        kind->beforeExport(*SR_GETCONNECTION());

    bool connectionLost = false;
    std::vector<std::string> done;
    for (size_t i = 1; i <= total; ++i) {
        const std::string& name = chosen[i - 1];
        w.busyText(exportProgressText(i, total, name));
        closeAlias(kOutputAlias);
        // Tables whose names differ only in case would share one file: the
        // first in catalog order is exported, the others are reported.
        std::vector<const CatalogTable*> matches;
        for (const CatalogTable& t : catalog)
            if (lowerAscii(t.name) == name) matches.push_back(&t);
        const bool again = std::find(done.begin(), done.end(), name) != done.end();
        done.push_back(name);
        if (again) {
            // chosen twice (the names differ only in case): reported with the first
        } else if (const std::string why = unexportableReason(name); !why.empty()) {
            result.tables.push_back({name, false, why, {}});
            SR_LOGFILE("sqlerror.log", {Value("Table " + name + " passed over: not a valid file name")});
        } else if (connectionLost) {
            result.tables.push_back({name, false, "a conexão com o servidor foi perdida", {}});
        } else {
            TableOutcome out = !matches.empty() ? exportTable(*matches.front(), name, work->runFolder(),
                                                              options.idleTimeoutSeconds)
                                                : TableOutcome{name, false, "a tabela não está no banco de dados", {}};
            if (matches.empty()) SR_LOGFILE("sqlerror.log", {Value("Table " + name + " not exported: not in the catalog")});
            if (!out.written) connectionLost = !connectionAlive();
            result.tables.push_back(std::move(out));
        }
        if (!again)
            for (size_t m = 1; m < matches.size(); ++m) {
                const std::string& other = matches[m]->exactName;
                result.tables.push_back({other, false,
                                         "a tabela " + matches.front()->exactName +
                                             ", de mesmo nome a não ser por maiúsculas e minúsculas, já ocupa o "
                                             "arquivo dbf\\" + name + ".dbf",
                                         {}});
                SR_LOGFILE("sqlerror.log", {Value("Table " + other + " not exported: its name differs from " +
                                                  matches.front()->exactName + " only in case")});
            }
        if (w.stopRequested() && w.question("Deseja Realmente Parar a Exportação de dados ?")) {
            result.stopped = true;
            // The tables never reached are not exported either, and are named so.
            for (size_t k = i; k < total; ++k) {
                result.tables.push_back({chosen[k], false, kStoppedReason, {}});
                SR_LOGFILE("sqlerror.log", {Value("Table " + chosen[k] + " not exported: " + kStoppedReason)});
            }
            break;
        }
    }
    SR_ENDCONNECTION(handle);

    w.busyText("Aguarde, Verificando estruturas Duplicadas...");
    result.tableFiles = repairDuplicateFieldNames(w, &result.repairFailed, work->runFolder());
    work.reset();  // the folder is free again before the questions, which may wait long
    w.busyClose();
    closeAllButSettings();

    std::vector<std::string> failed;
    for (const TableOutcome& t : result.tables)
        if (!t.written) failed.push_back(t.name);
    result.status = failed.empty() && result.repairFailed.empty() ? ExportStatus::AllWritten : ExportStatus::SomeFailed;
    std::string question = "Exportação de dados concluida com Sucesso, Deseja Visualizar Alguma Tabela ?";
    if (!failed.empty()) {
        std::string list;
        for (const std::string& n : failed) list += (list.empty() ? "" : ", ") + n;
        w.message("As seguintes Tabelas não foram exportadas: " + list + ". Verifique o arquivo sqlerror.log");
        question = "Exportação de dados concluida, Deseja Visualizar Alguma Tabela ?";
    }
    if (!result.repairFailed.empty()) {
        std::string list;
        for (const std::string& n : result.repairFailed) list += (list.empty() ? "" : ", ") + n;
        w.message("Os seguintes arquivos não puderam ser verificados: " + list + ". Verifique o arquivo sqlerror.log");
        question = "Exportação de dados concluida, Deseja Visualizar Alguma Tabela ?";
    }
    if (result.stopped) question = "Exportação de dados interrompida, Deseja Visualizar Alguma Tabela ?";
    if (w.question(question)) offerViewer(w, result.tableFiles);
    return result;
}

}  // namespace pelorix
