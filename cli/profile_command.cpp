// pelorix profile / pelorix profile set: show and change the saved
// connection profile, as the main window's fields and its save button do.
#include "app/main_flow.h"
#include "app/profile.h"
#include "app/settings_table.h"
#include "base/value.h"
#include "cli/cli_context.h"
#include "cli/terminal_windows.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace pelorix {

namespace {

struct SetOptions {
    std::optional<std::string> kind, host, port, database, user, charset;
    bool passwordStdin = false;
};

// Reads one line from standard input, without echo when it is a terminal.
std::optional<std::string> readPassword(bool prompt) {
    termios old{};
    const bool tty = ::isatty(STDIN_FILENO) != 0 && ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (prompt) std::cerr << "Senha: " << std::flush;
    if (tty) {
        termios silent = old;
        silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    }
    std::string line;
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        if (prompt) std::cerr << "\n";
    }
    if (!ok) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void printProfile(const Profile& p) {
    std::cout << "Tipo de Banco:     " << p.VTIPO_SQL << "\n"
              << "Host de Conexão:   " << p.VHOST << "\n"
              << "Porta de Conexão:  " << p.VPORTA << "\n"
              << "Base de dados:     " << p.VDATABASE << "\n"
              << "Usuario:           " << p.VUSUARIO << "\n"
              << "Senha:             " << (p.VSENHA.empty() ? "" : "********") << "\n"
              << "CharSet:           " << p.VCHARSET << "\n";
}

int showProfile(CliContext& ctx) {
    TerminalWindows w(ctx.quiet);
    Profile p;
    if (!MAIN_START(w, p)) return 1;
    printProfile(p);
    return 0;
}

int setProfile(CliContext& ctx, const SetOptions& o) {
    TerminalWindows w(ctx.quiet);
    Profile p;
    if (!MAIN_START(w, p)) return 1;
    if (o.kind) {
        const std::string kind = upperAscii(trim(*o.kind));
        bool known = false;
        for (std::string_view k : kKindList) known = known || k == kind;
        if (!known) {
            std::cerr << "pelorix: tipo de banco desconhecido: " << *o.kind
                      << " (FIREBIRD, MYSQL, ORACLE ou POSTGRESQL)\n";
            return 1;
        }
        p.VTIPO_SQL = kind;
        ATUALIZA_PORTA(w, p);  // the kind's default port, and charset for FIREBIRD
    }
    if (o.host) p.VHOST = *o.host;
    if (o.port) p.VPORTA = *o.port;
    if (o.database) p.VDATABASE = *o.database;
    if (o.user) p.VUSUARIO = *o.user;
    if (o.charset) p.VCHARSET = *o.charset;

    if (o.passwordStdin) {
        auto pw = readPassword(false);
        if (!pw) {
            std::cerr << "pelorix: nenhuma senha em --password-stdin\n";
            return 1;
        }
        p.VSENHA = *pw;
    } else if (::isatty(STDIN_FILENO)) {
        auto pw = readPassword(true);
        if (pw && !pw->empty()) p.VSENHA = *pw;  // an empty answer keeps the saved password
    }

    // Saved, then the question whether to test now (asked only on a terminal).
    const SaveAndTest r = SALVA_DADOS_SQL(w, p);
    if (r.tested && !*r.tested) return 1;
    switch (r.saved) {
        case SaveOutcome::Saved: return 0;
        case SaveOutcome::SavedWithoutPassword: return 2;
        case SaveOutcome::Invalid:
        case SaveOutcome::NotLocked: return 1;
    }
    return 1;
}

}  // namespace

Command makeProfileCommand(CLI::App& app, CliContext& ctx) {
    CLI::App* profile = app.add_subcommand("profile", "Show the saved connection profile (password masked)");
    CLI::App* set = profile->add_subcommand("set", "Validate and save the connection profile");
    auto o = std::make_shared<SetOptions>();
    set->add_option("--kind", o->kind, "FIREBIRD, MYSQL, ORACLE or POSTGRESQL");
    set->add_option("--host", o->host, "Server host name or address");
    set->add_option("--port", o->port, "Port (default: the kind's port)");
    set->add_option("--database", o->database, "Database name (Firebird: database file path on the server)");
    set->add_option("--user", o->user, "User name");
    set->add_option("--charset", o->charset, "Character set (Firebird)");
    set->add_flag("--password-stdin", o->passwordStdin, "Read the password from standard input");
    return Command{profile, [&ctx, set, o]() { return set->parsed() ? setProfile(ctx, *o) : showProfile(ctx); }};
}

}  // namespace pelorix
