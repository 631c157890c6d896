// What every subcommand of the command line shares.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace pelorix {

struct CliContext {
    std::string directory;  // -C DIR: the working directory of the run
    bool quiet = false;
};

// A subcommand: its parser and what runs when it was given. `run` returns the
// exit status. It is called after parsing, in the working directory.
struct Command {
    CLI::App* sub = nullptr;
    std::function<int()> run;
};

Command makeProfileCommand(CLI::App& app, CliContext& ctx);
Command makeViewCommand(CLI::App& app, CliContext& ctx);
Command makeTestCommand(CLI::App& app, CliContext& ctx);
Command makeTablesCommand(CLI::App& app, CliContext& ctx);
Command makeExportCommand(CLI::App& app, CliContext& ctx);

}  // namespace pelorix
