// The main window's flow without the window: start-up, the kind change, the
// database-file picker, save and test, the export button, and leaving the
// program. The Qt main window, the command line and the tests call these
// same routines; each front end only shows their results.
#pragma once

#include "app/export_run.h"
#include "app/profile.h"
#include "app/settings_table.h"
#include "app/windows.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix {

class Windows;

// The text shown when the settings table cannot be created or opened.
inline constexpr const char* kSettingsTableFailed =
    "Não foi possivel criar ou abrir a tabela de configuração PELORIX.DBF";

// Start-up up to the window: the initial profile, the folder "dbf", the
// settings table opened shared under its alias and the profile loaded from
// its first record (appended on the first start). On failure the message
// above is shown and false returned; the program cannot go on.
bool MAIN_START(Windows& w, Profile& p);

// The kind change of the main window: the charset field is disabled, then
// the kind's row sets the port (and for FIREBIRD the charset "ISO8859_1"),
// enables or disables the picker and the charset field, and the port field
// shows the port. A kind matching no row changes nothing but the charset
// field.
void ATUALIZA_PORTA(Windows& w, Profile& p);

// The filters of the database-file picker for the profile's kind: those of
// the kind when it has a picker, else those of every kind that has one (the
// button is enabled at start-up whatever the kind): for Firebird's, "*.fdb"
// and "*.gdb".
std::vector<FileFilter> databaseFileFilters(std::string_view kind);

// The picker button: with a tested profile the message "Conexão já testada";
// otherwise the open-file dialog with the filters above, after which the
// current directory is restored and a chosen file's full path goes into the
// database field.
void OOWNERBUTTON1_ONCLICK(Windows& w, Profile& p, bool tested);

struct SaveAndTest {
    SaveOutcome saved = SaveOutcome::Invalid;
    std::optional<bool> tested;  // set when the test ran: true when it connected
};

// Validates and saves the profile (SaveOutcome as saveProfile gives it), then
// asks "Informações salvas com sucesso, Deseja testar a Conexão agora?"; on
// Yes runs the connection test with kind, host and charset trimmed, port and
// database as entered, user and password as the save trimmed them.
SaveAndTest SALVA_DADOS_SQL(Windows& w, Profile& p);

// The exit question, No being the default. On Yes every table is closed and
// every connection ended, and true is returned: the caller then ends the
// program with exit code 0. On No nothing changes and false is returned.
bool MYEXITPROC(Windows& w);

// Closes every table and ends every connection; what leaving the program does.
void closeEverything();

// True while a test or an export runs; the main window's actions do nothing
// meanwhile (a click reaching the window during a busy-window update must
// never start a second run, a save, the picker or the exit).
bool runInProgress();

// Marks a run for its lifetime.
class RunScope {
public:
    RunScope();
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
};

// The main window's state and actions over the routines above: the profile
// bound to the fields and whether it has been tested (export enabled).
class MainWindowFlow {
public:
    explicit MainWindowFlow(Windows& w) : w_(w) {}

    Profile& profile() { return profile_; }
    bool tested() const { return tested_; }
    // The code page the exports write their text in; nullptr: none chosen.
    const CodePage* codePage() const { return codePage_; }

    // MAIN_START, then the code page remembered for the working folder.
    bool startUp();
    void kindChanged();
    void pickDatabaseFile();
    void save();
    // The user chose a code page: it holds for the following exports and is
    // remembered for the folder. When it cannot be remembered, a message
    // says why and the choice holds until the program ends.
    void chooseCodePage(const CodePage* page);
    // The export button; nothing when the profile has not been tested.
    void exportTables();
    // The exit question; true when the program is to end.
    bool exitRequested();

private:
    Windows& w_;
    Profile profile_;
    bool tested_ = false;
    const CodePage* codePage_ = nullptr;
};

}  // namespace pelorix
