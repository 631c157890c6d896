// pelorix profile / pelorix profile set: show and change the saved
// connection profile, as the main window's fields and its save button do.
#include "app/main_flow.h"
#include "app/profile.h"
#include "app/settings_table.h"
#include "app/terminal_text.h"
#include "base/value.h"
#include "cli/cli_context.h"
#include "cli/terminal_windows.h"
#include "table/table_ops.h"

#include <CLI/CLI.hpp>

#include <fmt/format.h>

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

// The values as saved: whatever bytes they hold, no control byte reaches the terminal.
void printProfile(const Profile& p) {
    std::cout << "Tipo de Banco:     " << escapeControls(p.VTIPO_SQL) << "\n"
              << "Host de Conexão:   " << escapeControls(p.VHOST) << "\n"
              << "Porta de Conexão:  " << escapeControls(p.VPORTA) << "\n"
              << "Base de dados:     " << escapeControls(p.VDATABASE) << "\n"
              << "Usuario:           " << escapeControls(p.VUSUARIO) << "\n"
              << "Senha:             " << (p.VSENHA.empty() ? "" : "********") << "\n"
              << "CharSet:           " << escapeControls(p.VCHARSET) << "\n";
}

// The length of a field of the open settings table, as its file says.
int settingsFieldLength(const char* name) {
    DBSELECTAREA(kSettingsAlias);
    const Value len = DBFIELDINFO(DBS_LEN, FIELDPOS(name));
    return len.isNumber() ? static_cast<int>(len.number().asDouble()) : 0;
}

// A port is a whole number 1..65535 in at most five digits (the PORTA
// field); empty leaves the connection to the kind's default port.
bool validPort(const std::string& port) {
    if (port.empty()) return true;
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const int n = std::stoi(port);
    return n >= 1 && n <= 65535;
}

// Why the given options cannot be saved, or nullopt. The settings table
// would cut a longer value without a word, and the cut value is another one
// (a user name cut to its first characters names another role); each value
// is measured as the save writes it, surrounding blanks that a load drops
// not counted.
std::optional<std::string> refusal(const SetOptions& o, const Profile& p) {
    struct Limited {
        const char* option;
        const std::optional<std::string>& given;
        std::string stored;
        const char* field;
    };
    const Limited limited[] = {
        {"--host", o.host, trim(p.VHOST), "HOST"},
        {"--database", o.database, trimRight(p.VDATABASE), "DATABASE"},
        {"--user", o.user, trim(p.VUSUARIO), "USUARIO"},
        {"--charset", o.charset, trimRight(p.VCHARSET), "CHARSET"},
    };
    for (const Limited& l : limited) {
        const int max = settingsFieldLength(l.field);
        if (!l.given || static_cast<int>(l.stored.size()) <= max) continue;
        return fmt::format("pelorix: {} tem {} bytes; o campo {} de {} guarda no máximo {} bytes. Nada foi salvo.",
                           l.option, l.stored.size(), l.field, kSettingsTableName, max);
    }
    if (o.port && !validPort(p.VPORTA))
        return fmt::format("pelorix: --port deve ser um número inteiro de 1 a 65535 (ou vazio, para a porta "
                           "padrão do tipo de banco), não \"{}\". Nada foi salvo.",
                           *o.port);
    return std::nullopt;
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
        for (std::string_view k : kindList()) known = known || k == kind;
        if (!known) {
            std::cerr << "pelorix: tipo de banco desconhecido: " << *o.kind << " (" << kindListText(" ou ") << ")\n";
            return 1;
        }
        p.VTIPO_SQL = kind;
        ATUALIZA_PORTA(w, p);  // the kind's default port, and charset for FIREBIRD
    }
    if (o.host) p.VHOST = *o.host;
    if (o.port) p.VPORTA = trim(*o.port);
    if (o.database) p.VDATABASE = *o.database;
    if (o.user) p.VUSUARIO = *o.user;
    if (o.charset) p.VCHARSET = *o.charset;
    if (const auto why = refusal(o, p)) {
        std::cerr << *why << "\n";
        return 1;
    }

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
    set->add_option("--kind", o->kind, kindListText(" or "));
    set->add_option("--host", o->host, "Server host name or address");
    set->add_option("--port", o->port, "Port (default: the kind's port)");
    set->add_option("--database", o->database, "Database name (Firebird: database file path on the server)");
    set->add_option("--user", o->user, "User name");
    set->add_option("--charset", o->charset, "Character set (Firebird)");
    set->add_flag("--password-stdin", o->passwordStdin, "Read the password from standard input");
    return Command{profile, [&ctx, set, o]() { return set->parsed() ? setProfile(ctx, *o) : showProfile(ctx); }};
}

}  // namespace pelorix
