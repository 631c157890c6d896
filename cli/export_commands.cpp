// pelorix test / tables / export: the connection test, the catalog listing
// and the export run with the saved profile.
#include "app/export_run.h"
#include "app/main_flow.h"
#include "app/settings_table.h"
#include "app/terminal_text.h"
#include "cli/cli_context.h"
#include "cli/terminal_windows.h"
#include "sql/sql_access.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>
#include <memory>

namespace pelorix {

namespace {

int runTest(CliContext& ctx) {
    TerminalWindows w(ctx.quiet);
    Profile p;
    if (!MAIN_START(w, p)) return 1;
    return TESTA_CONEXAO_SQL(w, trim(p.VTIPO_SQL), trim(p.VHOST), p.VPORTA, p.VDATABASE, p.VUSUARIO, p.VSENHA,
                             trim(p.VCHARSET))
               ? 0
               : 1;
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
    const auto tables = listCatalog(w);
    if (!tables) return 1;
    // As the view shows text: for a UTF-8 terminal in UTF-8, whether the
    // session gave the name in the code page or in UTF-8.
    const bool utf8 = localeIsUtf8();
    for (const CatalogTable& t : *tables)
        std::cout << escapeControls(utf8 ? utf8FromTableText(t.exactName) : t.exactName) << "\n";
    return 0;
}

void onInterrupt(int) {
    TerminalWindows::interrupted() = true;
    std::signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the program at once
}

void printWarnings(const ExportRunResult& r) {
    for (const TableOutcome& t : r.tables) {
        for (const ColumnCount& c : t.report.overflow)
            std::cerr << "pelorix: aviso: tabela " << escapeControls(t.name) << ", coluna " << escapeControls(c.column) << ": " << c.count
                      << " valor(es) não couberam no campo (gravados como asteriscos)\n";
        for (const ColumnCount& c : t.report.logicalCoerced)
            std::cerr << "pelorix: aviso: tabela " << escapeControls(t.name) << ", coluna " << escapeControls(c.column) << ": " << c.count
                      << " valor(es) diferentes de 0 e 1 convertidos em lógico\n";
        for (const ColumnCount& c : t.report.invalidDates)
            std::cerr << "pelorix: aviso: tabela " << t.name << ", coluna " << c.column << ": " << c.count
                      << " data(s) fora do que o arquivo guarda (antes de Cristo, infinito ou ano acima de 9999)"
                         " gravada(s) em branco\n";
        for (const ColumnCount& c : t.report.replacedChars)
            std::cerr << "pelorix: aviso: tabela " << t.name << ", coluna " << c.column << ": " << c.count
                      << " caractere(s) fora da página de código 1252 gravado(s) como \"?\"\n";
        if (t.report.sizeWarning)
            std::cerr << "pelorix: aviso: tabela " << escapeControls(t.name)
                      << ": o arquivo passou de 2 GB; muitos leitores de DBF param nesse tamanho\n";
        if (!t.written)
            std::cerr << "pelorix: tabela " << escapeControls(t.name) << " não exportada: " << escapeControls(t.error, true)
                      << "\n";
    }
    for (const std::string& f : r.repairFailed)
        std::cerr << "pelorix: " << escapeControls(f) << " não pôde ser verificado (veja sqlerror.log)\n";
}

struct ExportOptions {
    std::vector<std::string> tables;
    bool all = false;
};

int runExport(CliContext& ctx, const ExportOptions& o) {
    if (o.all == !o.tables.empty()) {
        std::cerr << "pelorix: informe as tabelas ou --all\n";
        return 1;
    }
    TerminalWindows w(ctx.quiet);
    w.setNonInteractive();
    Profile p;
    if (!MAIN_START(w, p)) return 1;
    // The names are checked against the catalog that the export run lists on
    // its own connection, when it asks for the table choice.
    if (o.all) w.setTableRequest({}, true);
    else w.setTableRequest(o.tables, false);

    std::signal(SIGINT, onInterrupt);
    const ExportRunResult r = EXPORTA_SQL(w);
    std::signal(SIGINT, SIG_DFL);
    printWarnings(r);
    switch (r.status) {
        case ExportStatus::NothingExported: return 1;
        case ExportStatus::SomeFailed: return 2;
        case ExportStatus::AllWritten: return r.stopped ? 2 : 0;
    }
    return 1;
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
    return Command{sub, [&ctx, o]() { return runExport(ctx, *o); }};
}

}  // namespace pelorix
