#include "app/export_run.h"

#include "app/duplicate_fields.h"
#include "app/settings_table.h"
#include "app/windows.h"
#include "app/work_area_helpers.h"
#include "base/error.h"
#include "base/file_names.h"
#include "sql/sql_access.h"
#include "table/file_utils.h"
#include "table/table_ops.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace pelorix {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotConnected = "Não Conectou ao Banco de Dados, Favor revisar";
constexpr const char* kNoTables = "Não foi localizada Nenhuma Tabela, Favor revisar o banco de dados";
constexpr const char* kOutputAlias = "relator1";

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

bool fileExists(const std::string& name) {
    std::error_code ec;
    return fs::is_regular_file(resolvePath(name), ec);
}

// Moves the finished table (and its memo file) from the work folder into
// "dbf". A memo file of the old table is removed when the new one has none.
bool moveIntoPlace(const std::string& workBase, const std::string& finalBase, std::string& why) {
    std::error_code ec;
    const bool memo = fileExists(workBase + ".fpt");
    if (memo) {
        fs::rename(resolvePath(workBase + ".fpt"), resolvePath(finalBase + ".fpt"), ec);
        if (ec) {
            why = "the memo file could not be moved into place: " + ec.message();
            return false;
        }
    } else if (fileExists(finalBase + ".fpt")) {
        fs::remove(resolvePath(finalBase + ".fpt"), ec);
    }
    fs::rename(resolvePath(workBase + ".dbf"), resolvePath(finalBase + ".dbf"), ec);
    if (ec) {
        why = "the table file could not be moved into place: " + ec.message();
        return false;
    }
    return true;
}

void discardWorkFiles(const std::string& workBase) {
    FERASE(Value(workBase + ".dbf"));
    FERASE(Value(workBase + ".fpt"));
}

// Exports one table through the active connection into the work folder and
// moves it into place.
TableOutcome exportTable(const CatalogTable& table, const std::string& name) {
    TableOutcome out;
    out.name = name;
    SR_CONNECTION* conn = SR_GETCNN();
    if (conn == nullptr) {
        out.error = "no connection";
        return out;
    }
    if (!ISDIRECTORY(kExportWorkFolder)) MAKEDIR(Value(kExportWorkFolder));
    const std::string workBase = std::string(kExportWorkFolder) + "\\" + name;
    const std::string finalBase = "dbf\\" + name;
    discardWorkFiles(workBase);

    ExecArgs a;
    a.fetch = true;
    a.outputFile = workBase;
    a.alias = kOutputAlias;
    a.skipRecno = true;
    a.tableLabel = name;
    const ExecResult r = conn->Exec("select * from " + conn->QuoteIdentifier(table.exactName), a);
    closeAlias(kOutputAlias);
    out.report = r.report;
    if (!r.ok) {
        out.error = r.error;
        discardWorkFiles(workBase);
        return out;
    }
    if (!moveIntoPlace(workBase, finalBase, out.error)) {
        SR_LOGFILE("sqlerror.log", {Value("Table " + name + " not exported: " + out.error)});
        discardWorkFiles(workBase);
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
        List rows;
        ExecArgs a;
        a.raiseOnError = false;
        a.fetch = true;
        a.rows = &rows;
        return conn->Exec("SELECT 1", a).ok && rows.size() == 1;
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
    w.viewTable();
    closeAlias("TEMP");
}

}  // namespace

bool isExportableName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c > 127 || (c >= '0' && c <= '9') ||
                        c == '_' || c == '$';
        if (!ok) return false;
    }
    return true;
}

std::string exportProgressText(size_t i, size_t total, const std::string& name) {
    // i / total * 100 rounded to the nearest whole number, halves upwards.
    const size_t percent = (i * 200 + total) / (2 * total);
    return fmt::format("Aguarde, Exportando Tabela.: {:>4} % - {}", percent, name);
}

std::string firebirdFloatToDoubleStatement() {
    return "UPDATE RDB$FIELDS "
           "SET RDB$FIELD_TYPE = 27, "
           "RDB$FIELD_LENGTH = 8, "
           "RDB$CHARACTER_LENGTH = NULL "
           "WHERE RDB$FIELD_NAME IN ( SELECT RDB$RELATION_FIELDS.RDB$FIELD_SOURCE "
           "FROM RDB$RELATION_FIELDS, RDB$FIELDS "
           "WHERE (RDB$RELATION_FIELDS.RDB$FIELD_SOURCE = RDB$FIELDS.RDB$FIELD_NAME) "
           "AND (RDB$FIELDS.RDB$FIELD_TYPE = 10 ) "
           "AND (RDB$FIELDS.RDB$SYSTEM_FLAG <> 1 ) ) ";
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

ExportRunResult EXPORTA_SQL(Windows& w) {
    RoutineScope scope("EXPORTA_SQL");
    ExportRunResult result;
    static bool running = false;
    if (running) return result;
    running = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{running};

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
    if (const auto kind = kindDefaults(p.VTIPO_SQL); kind && kind->kind == "FIREBIRD") {
        // Firebird 3 and later refuse changes to system tables: the refusal is
        // logged here (with errors off Exec logs nothing), the backend has
        // rolled its transaction back, and the tables are exported as they are.
        List rows;
        ExecArgs a;
        a.raiseOnError = false;
        a.fetch = true;
        a.rows = &rows;
        SR_CONNECTION* c = SR_GETCONNECTION();
        if (!c->Exec(firebirdFloatToDoubleStatement(), a).ok)
            SR_MSGLOGFILE({Value("FLOAT columns not changed to DOUBLE PRECISION"), Value(c->cSQLError)});
    }

    bool connectionLost = false;
    for (size_t i = 1; i <= total; ++i) {
        const std::string& name = chosen[i - 1];
        w.busyText(exportProgressText(i, total, name));
        closeAlias(kOutputAlias);
        if (!isExportableName(name)) {
            result.tables.push_back({name, false, "the name has characters a file name cannot hold", {}});
            SR_LOGFILE("sqlerror.log", {Value("Table " + name + " passed over: not a valid file name")});
        } else if (connectionLost) {
            result.tables.push_back({name, false, "the connection to the server was lost", {}});
        } else {
            const CatalogTable* table = nullptr;
            for (const CatalogTable& t : catalog)
                if (lowerAscii(t.name) == name) {
                    table = &t;
                    break;
                }
            TableOutcome out = table ? exportTable(*table, name) : TableOutcome{name, false, "not in the catalog", {}};
            if (!out.written) {
                // The statement's own report is already in the log; this line names the table.
                const std::string firstLine = out.error.substr(0, out.error.find_first_of("\r\n"));
                SR_LOGFILE("sqlerror.log", {Value("Table " + name + " not exported: " + firstLine)});
                connectionLost = !connectionAlive();
            }
            result.tables.push_back(std::move(out));
        }
        if (w.stopRequested() && w.question("Deseja Realmente Parar a Exportação de dados ?")) {
            result.stopped = true;
            break;
        }
    }
    SR_ENDCONNECTION(handle);

    w.busyText("Aguarde, Verificando estruturas Duplicadas...");
    result.tableFiles = repairDuplicateFieldNames(w);
    w.busyClose();
    closeAllButSettings();

    std::vector<std::string> failed;
    for (const TableOutcome& t : result.tables)
        if (!t.written) failed.push_back(t.name);
    result.status = failed.empty() ? ExportStatus::AllWritten : ExportStatus::SomeFailed;
    std::string question = "Exportação de dados concluida com Sucesso, Deseja Visualizar Alguma Tabela ?";
    if (!failed.empty()) {
        std::string list;
        for (const std::string& n : failed) list += (list.empty() ? "" : ", ") + n;
        w.message("As seguintes Tabelas não foram exportadas: " + list + ". Verifique o arquivo sqlerror.log");
        question = "Exportação de dados concluida, Deseja Visualizar Alguma Tabela ?";
    }
    if (w.question(question)) offerViewer(w, result.tableFiles);
    return result;
}

}  // namespace pelorix
