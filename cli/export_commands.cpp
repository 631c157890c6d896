// pelorix test / tables / export: the connection test, the catalog listing
// and the export run with the saved profile.
#include "app/export_run.h"
#include "app/main_flow.h"
#include "app/parallel_tables.h"
#include "app/settings_table.h"
#include "app/table_selection.h"
#include "app/terminal_text.h"
#include "base/file_names.h"
#include "cli/cli_context.h"
#include "cli/export_summary.h"
#include "cli/jobs_option.h"
#include "cli/stop_signals.h"
#include "cli/terminal_windows.h"
#include "sql/sql_access.h"

#include <CLI/CLI.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <memory>
#include <optional>
#include <unistd.h>

namespace pelorix {

namespace {

// The exit status of an export that found another one working in its folder.
constexpr int kExitFolderBusy = 3;

// Whether standard error may hold an open busy line when a signal comes.
bool busyLineOnTerminal(const CliContext& ctx) { return !ctx.quiet && ::isatty(STDERR_FILENO) != 0; }

// The status of a command that a stop signal may have stopped: after one it
// says so and ends with kStoppedStatus, whatever the command reached.
int stoppedOr(const StopSignals& stop, int status) {
    if (!StopSignals::received()) return status;
    std::cerr << stop.stoppedLine();
    return kStoppedStatus;
}

int runTest(CliContext& ctx) {
    TerminalWindows w(ctx.quiet);
    const StopSignals stop("teste de conexão interrompido pelo usuário", busyLineOnTerminal(ctx));
    Profile p;
    if (!MAIN_START(w, p)) return stoppedOr(stop, 1);
    const bool connected = TESTA_CONEXAO_SQL(w, trim(p.VTIPO_SQL), trim(p.VHOST), p.VPORTA, p.VDATABASE, p.VUSUARIO,
                                             p.VSENHA, trim(p.VCHARSET));
    return stoppedOr(stop, connected ? 0 : 1);
}

// Connects with the saved profile and lists the catalog; nullopt (after a
// message) when there is no profile or no connection.
std::optional<std::vector<CatalogTable>> listCatalog(TerminalWindows& w) {
    Profile p;
    if (!MAIN_START(w, p)) return std::nullopt;
    if (!loadProfile(p)) {
        w.message("Ainda não foi configurado uma conexão SQL, Favor Revisar");
        return std::nullopt;
    }
    const int handle = connectProfile(p);
    if (handle < 0) {
        w.message("Não Conectou ao Banco de Dados, Favor revisar");
        return std::nullopt;
    }
    std::vector<CatalogTable> tables = SR_LISTTABLES_EXACT();
    SR_ENDCONNECTION(handle);
    return tables;
}

int runTables(CliContext& ctx) {
    TerminalWindows w(ctx.quiet);
    const StopSignals stop("listagem de tabelas interrompida pelo usuário", busyLineOnTerminal(ctx));
    const auto tables = listCatalog(w);
    if (StopSignals::received() || !tables) return stoppedOr(stop, 1);
    // As the view shows text: for a UTF-8 terminal in UTF-8, whether the
    // session gave the name in the code page or in UTF-8.
    const bool utf8 = localeIsUtf8();
    for (const CatalogTable& t : *tables)
        std::cout << escapeControls(utf8 ? utf8FromTableText(t.exactName) : t.exactName) << "\n";
    return 0;
}

// A table's or column's name as the terminal shows it: in UTF-8 when the
// locale is, controls escaped (names come from the server).
std::string shownName(const std::string& name) {
    static const bool utf8 = localeIsUtf8();
    return escapeControls(utf8 ? utf8FromTableText(name) : name);
}

void printWarnings(const ExportRunResult& r) {
    for (const TableOutcome& t : r.tables) {
        const std::string table = shownName(t.name);
        for (const ColumnCount& c : t.report.overflow)
            std::cerr << "pelorix: aviso: tabela " << table << ", coluna " << shownName(c.column) << ": " << c.count
                      << " valor(es) não couberam no campo (gravados como asteriscos)\n";
        for (const ColumnCount& c : t.report.logicalCoerced)
            std::cerr << "pelorix: aviso: tabela " << table << ", coluna " << shownName(c.column) << ": " << c.count
                      << " valor(es) diferentes de 0 e 1 convertidos em lógico\n";
        for (const ColumnCount& c : t.report.invalidDates)
            std::cerr << "pelorix: aviso: tabela " << table << ", coluna " << shownName(c.column) << ": " << c.count
                      << " data(s) fora do que o arquivo guarda (antes de Cristo, infinito ou ano acima de 9999)"
                         " gravada(s) em branco\n";
        for (const ColumnCount& c : t.report.replacedChars)
            std::cerr << "pelorix: aviso: tabela " << table << ", coluna " << shownName(c.column) << ": " << c.count
                      << " caractere(s) fora da página de código " << t.report.codePage
                      << " gravado(s) como \"?\"\n";
        if (t.report.sizeWarning)
            std::cerr << "pelorix: aviso: tabela " << table
                      << ": o arquivo passou de 2 GB; muitos leitores de DBF param nesse tamanho\n";
        if (!t.written)
            std::cerr << "pelorix: tabela " << table << " não exportada: " << escapeControls(t.error, true) << "\n";
    }
    for (const std::string& f : r.repairFailed)
        std::cerr << "pelorix: " << escapeControls(f) << " não pôde ser verificado (veja sqlerror.log)\n";
}

struct ExportOptions {
    std::vector<std::string> tables;
    bool all = false;
    int idleTimeout = kDefaultIdleTimeoutSeconds;
    std::string codePage;  // empty: none chosen
    std::optional<std::string> query;  // --query SQL
    std::optional<std::string> as;     // --as NAME
    bool json = false;
    int jobs = 1;
};

// What is wrong with the choice of what to export, before any connection:
// tables by name, --all, or one query with the name of its table; empty when
// nothing is.
std::string choiceProblem(const ExportOptions& o) {
    if (!o.query && !o.as) return o.all == !o.tables.empty() ? "informe as tabelas ou --all" : "";
    if (!o.query) return "--as dá o nome da tabela de uma consulta: informe também --query";
    if (!o.as) return "--query precisa de --as com o nome da tabela em que o resultado será gravado";
    if (o.all || !o.tables.empty()) return "--query exporta só o resultado da consulta: não informe tabelas nem --all";
    if (trim(*o.query).empty()) return "--query está vazio: informe a consulta";
    if (o.as->find_first_of("/\\") != std::string::npos)
        return "--as recebe o nome da tabela, sem pasta: o arquivo é sempre gravado na pasta dbf";
    if (trim(*o.as).empty()) return "--as está vazio: informe o nome da tabela";
    const std::string name = typedTableName(*o.as);
    if (const std::string reason = unexportableReason(name); !reason.empty())
        return "--as " + escapeControls(*o.as) + " não serve como nome de tabela: " + reason;
    // The name on disk, with ".dbf", must fit a file name.
    if (const size_t bytes = realFileName(name).size(); bytes + 4 > NAME_MAX)
        return fmt::format("--as tem {} bytes; um nome de arquivo guarda no máximo {} além de \".dbf\"", bytes,
                           NAME_MAX - 4);
    return {};
}

// The export run and its exit status; `r` is what the run did (nothing,
// when the options were refused).
int exportWithStatus(CliContext& ctx, const ExportOptions& o, const StopSignals& stop, ExportRunResult& r) {
    if (const std::string problem = choiceProblem(o); !problem.empty()) {
        std::cerr << "pelorix: " << problem << "\n";
        return 1;
    }
    TerminalWindows w(ctx.quiet);
    w.setNonInteractive();
    if (o.json) w.setMessagesOnStandardError();
    Profile p;
    if (!MAIN_START(w, p)) return stoppedOr(stop, 1);
    // The names are checked against the catalog that the export run lists on
    // its own connection, when it asks for the table choice.
    if (o.all) w.setTableRequest({}, true);
    else w.setTableRequest(o.tables, false);

    ExportRunOptions run;
    run.idleTimeoutSeconds = o.idleTimeout;
    if (!o.codePage.empty()) run.codePage = codePageByNumber(std::stoi(o.codePage));
    if (o.query) {
        run.query = *o.query;
        run.queryName = typedTableName(*o.as);
    }
    run.jobs = o.jobs;
    r = EXPORTA_SQL(w, run);
    printWarnings(r);
    if (r.status == ExportStatus::FolderBusy) return kExitFolderBusy;
    // A stop the run never reached a table to honour (it came during the
    // connect or the listing) is said here.
    if (r.status == ExportStatus::NothingExported) return stoppedOr(stop, 1);
    if (r.stopped || StopSignals::received()) return kStoppedStatus;
    return r.status == ExportStatus::SomeFailed ? 2 : 0;
}

int runExport(CliContext& ctx, const ExportOptions& o) {
    const StopSignals stop("exportação interrompida pelo usuário", busyLineOnTerminal(ctx));
    ExportRunResult r;
    const int status = exportWithStatus(ctx, o, stop, r);
    if (o.json) std::cout << exportSummaryJson(r, status, StopSignals::received()) << std::endl;
    return status;
}

// A whole number of seconds, 0 included, that an int holds.
CLI::Validator secondsValidator() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const bool digits = !text.empty() && text.size() <= 9 &&
                                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            return digits ? "" : "informe um número inteiro de segundos, de 0 (sem limite) a 999999999";
        },
        "SECONDS");
}

// A code page a table file can be written in, by its number.
CLI::Validator codePageValidator() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const bool digits = !text.empty() && text.size() <= 5 &&
                                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits && codePageByNumber(std::stoi(text)) != nullptr) return "";
            return "página de código desconhecida: " + escapeControls(text) + "; aceitas: " + codePageNumbers();
        },
        "N");
}

}  // namespace

Command makeTestCommand(CLI::App& app, CliContext& ctx) {
    CLI::App* sub = app.add_subcommand("test", "Test the connection of the saved profile");
    return Command{sub, [&ctx]() { return runTest(ctx); }};
}

Command makeTablesCommand(CLI::App& app, CliContext& ctx) {
    CLI::App* sub = app.add_subcommand("tables", "List the tables of the profile's database, one per line");
    return Command{sub, [&ctx]() { return runTables(ctx); }};
}

Command makeExportCommand(CLI::App& app, CliContext& ctx) {
    CLI::App* sub = app.add_subcommand("export", "Export tables into the folder dbf");
    auto o = std::make_shared<ExportOptions>();
    sub->add_option("tables", o->tables, "Tables to export (names matched without regard to case)");
    sub->add_flag("--all", o->all, "Export every table of the database");
    sub->add_option("--idle-timeout", o->idleTimeout,
                    "Seconds a table may receive nothing from the server before it is cancelled (0: no limit)")
        ->check(secondsValidator())
        ->capture_default_str();
    sub->add_option("--code-page", o->codePage,
                    "Code page of the text in the files, declared in each table and in a .cpg file beside it "
                    "(default 1252; accepted: " + codePageNumbers() + ")")
        ->check(codePageValidator());
    sub->add_option("--query", o->query,
                    "Export the result of this statement, sent to the server as it is, instead of tables")
        ->option_text("SQL");
    sub->add_option("--as", o->as, "The table the result of --query is written into: dbf/NAME.dbf")
        ->option_text("NAME");
    sub->add_flag("--json", o->json,
                  "At the end, print a summary of the run as one JSON object on standard output");
    sub->add_option("--jobs", o->jobs,
                    "Tables exported at once, each on a connection of its own (1 to " + std::to_string(kMaxJobs) +
                        "); the files and logs come out as with 1")
        ->check(jobsValidator())
        ->capture_default_str();
    return Command{sub, [&ctx, o]() { return runExport(ctx, *o); }};
}

}  // namespace pelorix
