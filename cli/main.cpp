// pelorix: with a subcommand the command line, without one the desktop
// program (a program of its own, so that the command line never loads the
// window toolkit). Every subcommand runs the same application routines as
// the desktop windows, with the terminal as their window.
#include "app/error_report.h"
#include "app/main_flow.h"
#include "app/terminal_text.h"
#include "app/work_area_helpers.h"
#include "cli/cli_context.h"
#include "cli/desktop_launch.h"
#include "cli/version_text.h"
#include "sql/client_lifetime.h"
#include "sql/registry.h"
#include "sql/runtime_error.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <unistd.h>
#include <vector>

using namespace pelorix;

namespace {

// Runs the command, then closes every table and connection; the exit status.
int runCommand(const Command& c) {
    try {
        const int rc = runThenCloseAll(c.run);
        closeEverything();  // and every connection still open
        return rc;
    } catch (const ErrorBreak& e) {
        // The handler has written Error.log; the program ends here.
        std::cerr << "pelorix: " << escapeControls(e.what()) << "\n";
    }
    try {
        BreakOnError quiet;
        SR_END();
    } catch (const ErrorBreak&) {
        // the command's own error is the one reported
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Pelorix: copies the tables of a MySQL/MariaDB, PostgreSQL or Firebird database into "
                 "dBASE table files (.dbf, with .fpt memo files)."};
    app.require_subcommand(0, 1);  // none: the desktop program
    app.fallthrough();  // -C and --quiet may also follow the subcommand
    CliContext ctx;
    app.add_option("-C", ctx.directory, "Run in DIR instead of the current directory")->option_text("DIR");
    app.add_flag("-q,--quiet", ctx.quiet, "Print no progress");
    app.set_version_flag("--version", versionText, "Print the version and the client libraries found, and exit");

    std::vector<Command> commands;
    commands.push_back(makeProfileCommand(app, ctx));
    commands.push_back(makeViewCommand(app, ctx));
    commands.push_back(makeTestCommand(app, ctx));
    commands.push_back(makeTablesCommand(app, ctx));
    commands.push_back(makeExportCommand(app, ctx));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 1;
    }

    if (!ctx.directory.empty() && ::chdir(ctx.directory.c_str()) != 0) {
        std::cerr << "pelorix: cannot change to " << ctx.directory << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    if (app.get_subcommands().empty()) return startDesktopProgram();
    installApplicationErrorHandler(std::filesystem::current_path());

    for (const Command& c : commands) {
        if (!c.sub->parsed()) continue;
        const int rc = runCommand(c);
        // With the connections closed, the client libraries are shut down
        // here, once, rather than by their own exit handlers.
        shutDownClientLibraries();
        return rc;
    }
    return 1;
}
