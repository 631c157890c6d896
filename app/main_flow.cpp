/*
 * Carries out the main window's actions on one shared set of windows and one profile. Apart from
 * startUp, the MainWindowFlow methods return at once while a run is in progress, and otherwise
 * hand over to the free functions above them. A connection test made after saving sets the tested
 * state, which opens the way to the export and closes the file picker.
 */
#include "app/main_flow.h"

#include "app/code_page_choice.h"
#include "app/windows.h"
#include "base/error.h"
#include "base/value.h"
#include "sql/connection_factory.h"
#include "sql/registry.h"
#include "table/table_ops.h"

#include <filesystem>
#include <system_error>

namespace pelorix {

namespace {
// A count rather than a flag, so that scopes can nest: with two open, ending the inner one leaves
// 1 and the run still counts as in progress.
int runDepth = 0;
}  // namespace

RunScope::RunScope() { ++runDepth; }
RunScope::~RunScope() { --runDepth; }
bool runInProgress() { return runDepth > 0; }

bool MAIN_START(Windows& w, Profile& p) {
    if (openSettingsTable(w, p)) return true;
    w.message(kSettingsTableFailed);
    return false;
}

// The charset control is switched off first, so it stays off when no row comes back; the port
// field is refreshed in either case.
void ATUALIZA_PORTA(Windows& w, Profile& p) {
    w.enableControl(MainControl::Charset, false);
    if (const auto row = ATUALIZA_PORTA(p)) {
        w.enableControl(MainControl::FilePicker, row->filePicker);
        if (row->charsetEnabled) {
            w.enableControl(MainControl::Charset, true);
            w.showField(ProfileField::Charset, p.VCHARSET);
        }
    }
    w.showField(ProfileField::Port, p.VPORTA);
}

std::vector<FileFilter> databaseFileFilters(std::string_view kind) {
    const BackendDescriptor* own = kindOfText(kind);
    std::vector<FileFilter> filters;
    for (const BackendDescriptor* d : serverKinds()) {
        // A kind with a file picker gets only its own filters; an unknown kind, or one without a
        // picker, gets those of every kind that has one.
        const bool offered = own != nullptr && own->filePicker ? d == own : d->filePicker;
        if (!offered) continue;
        for (const PickerFilter& f : d->pickerFilters) filters.push_back({std::string(f.name), std::string(f.pattern)});
    }
    return filters;
}

void OOWNERBUTTON1_ONCLICK(Windows& w, Profile& p, bool tested) {
    if (tested) {
        w.message("Conexão já testada");
        return;
    }
    // The dialog may change the current directory; everything the program
    // writes is relative to it.
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    const std::optional<std::string> chosen = w.pickFile(databaseFileFilters(p.VTIPO_SQL));
    // Restored before the cancel check, so a cancelled dialog is undone too; skipped when the old
    // directory could not be read.
    if (!ec) std::filesystem::current_path(here, ec);
    if (!chosen) return;
    p.VDATABASE = *chosen;
    w.showField(ProfileField::Database, p.VDATABASE);
}

SaveAndTest SALVA_DADOS_SQL(Windows& w, Profile& p) {
    RoutineScope scope("SALVA_DADOS_SQL");
    // Held through the question and the test, so window actions arriving meanwhile are turned
    // away.
    RunScope run;
    SaveAndTest result;
    if (const auto failure = validateProfile(p)) {
        w.message(failure->message);
        w.focusField(failure->field);
        return result;
    }
    result.saved = saveProfile(w, p);
    if (result.saved != SaveOutcome::Saved && result.saved != SaveOutcome::SavedWithoutPassword) return result;
    if (!w.question("Informações salvas com sucesso, Deseja testar a Conexão agora?")) return result;
    result.tested = TESTA_CONEXAO_SQL(w, trim(p.VTIPO_SQL), trim(p.VHOST), p.VPORTA, p.VDATABASE, p.VUSUARIO,
                                      p.VSENHA, trim(p.VCHARSET));
    return result;
}

void closeEverything() {
    DBCLOSEALL();
    SR_END();
}

bool MYEXITPROC(Windows& w) {
    if (!w.question("Deseja Realmente Sair do Programa ?", false)) return false;
    closeEverything();
    return true;
}

bool MainWindowFlow::startUp() {
    if (!MAIN_START(w_, profile_)) return false;
    codePage_ = rememberedCodePage();
    return true;
}

void MainWindowFlow::kindChanged() {
    if (runInProgress()) return;
    ATUALIZA_PORTA(w_, profile_);
}

void MainWindowFlow::pickDatabaseFile() {
    if (runInProgress()) return;
    OOWNERBUTTON1_ONCLICK(w_, profile_, tested_);
}

void MainWindowFlow::save() {
    if (runInProgress()) return;
    const SaveAndTest r = SALVA_DADOS_SQL(w_, profile_);
    // Empty when validation, saving or the user's answer ended it before the test; the earlier
    // state then stands.
    if (r.tested) tested_ = *r.tested;
}

void MainWindowFlow::exportTables() {
    if (runInProgress() || !tested_) return;
    RunScope run;
    ExportRunOptions options;
    options.codePage = codePage_;
    EXPORTA_SQL(w_, options);
}

void MainWindowFlow::chooseCodePage(const CodePage* page) {
    if (runInProgress()) return;
    // Set before it is stored, so the choice holds for this session even when storing fails.
    codePage_ = page;
    std::string why;
    if (!rememberCodePage(page, why))
        w_.message("Não foi possível guardar a página de código escolhida para esta pasta (" + why +
                   "); ela vale até o programa ser fechado");
}

bool MainWindowFlow::exitRequested() {
    if (runInProgress()) return false;
    return MYEXITPROC(w_);
}

}  // namespace pelorix
