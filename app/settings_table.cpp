#include "app/settings_table.h"

#include "app/credential_store.h"
#include "app/record_locks.h"
#include "app/windows.h"
#include "base/error.h"
#include "base/file_names.h"
#include "base/value.h"
#include "table/file_utils.h"
#include "table/table_ops.h"

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace pelorix {

namespace {

List settingsStructure() {
    auto field = [](const char* name, int len) { return Value(List{name, "C", len, 0}); };
    return List{field("TIPO_SQL", 10), field("HOST", 60),    field("PORTA", 5),
                field("DATABASE", 80), field("USUARIO", 30), field("SENHA", 30),
                field("CHARSET", 15),  field("OBS", 40)};
}

std::string fieldText(const char* name) {
    const Value v = FIELDGETNAME(name);
    return v.isText() ? trim(v.text()) : std::string();
}

ProfileKey keyOf(const Profile& p) {
    return ProfileKey{trim(p.VTIPO_SQL), trim(p.VHOST), trim(p.VPORTA), trim(p.VDATABASE),
                      trim(p.VUSUARIO)};
}

// The key of the profile in the current record, from its values as stored
// (cut to their field lengths), so that the next start finds the password.
ProfileKey storedKey() {
    return ProfileKey{fieldText("TIPO_SQL"), fieldText("HOST"), fieldText("PORTA"), fieldText("DATABASE"),
                      fieldText("USUARIO")};
}

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// Stores the password under the profile's key. The profile has one secret:
// when its key changed (another kind, host, port, database or user), the
// password of the previous key is removed, once the new one is kept; a
// previous item that cannot be removed only stays behind in the store.
StoreResult replaceStoredPassword(const ProfileKey& previous, const ProfileKey& key, const std::string& password) {
    const StoreResult stored = storePassword(key, password, nullptr);
    if (stored == StoreResult::Ok && previous != key) clearPassword(previous);
    return stored;
}

}  // namespace

bool loadProfile(Profile& p) {
    RoutineScope scope("LOADPROFILE");
    DBSELECTAREA(kSettingsAlias);
    if (LASTREC() == 0) return false;
    DBGOTOP();
    p.VTIPO_SQL = fieldText("TIPO_SQL");
    p.VHOST = fieldText("HOST");
    p.VPORTA = fieldText("PORTA");
    p.VDATABASE = fieldText("DATABASE");
    p.VCHARSET = fieldText("CHARSET");
    p.VUSUARIO = fieldText("USUARIO");
    const std::string oldSenha = fieldText("SENHA");

    if (auto env = passwordFromEnvironment()) {
        p.VSENHA = *env;
    } else if (auto stored = lookupPassword(keyOf(p))) {
        p.VSENHA = *stored;
    } else {
        p.VSENHA = oldSenha;  // a table written before the credential store was used
    }
    return true;
}

namespace {

// Creates the settings table with its first record under a name of this
// process and then links it in under its own name, so that another process
// starting at the same time sees either no table or a complete one. Losing
// that race is no failure: the other process's table is used.
bool createSettingsTable() {
    const std::string temp = fmt::format("PELORIX.{}", static_cast<long>(::getpid()));
    FERASE(Value(temp));
    if (!DBCREATE(Value(temp), Value(settingsStructure()), "DBFCDX")) return false;
    bool ok = DBUSEAREA(true, "DBFCDX", Value(temp), "PELORIXNEW", false, false);
    if (ok) {
        ok = DBAPPEND() && !FIELDPUTNAME("TIPO_SQL", Value(Profile{}.VTIPO_SQL)).isNil();
        DBCOMMIT();
        DBCLOSEAREA();
    }
    std::error_code ec;
    if (ok) std::filesystem::create_hard_link(resolvePath(temp), resolvePath(kSettingsTableName), ec);
    // Once linked, the temporary name is the settings table itself: drop the
    // name only. Erasing it as a table would take the file's exclusive lock
    // for a moment, and a process opening the settings table just then would
    // be refused.
    std::error_code removeEc;
    std::filesystem::remove(resolvePath(temp), removeEc);
    return ok && (!ec || ec == std::errc::file_exists);
}

// Why the open settings table cannot be used as it is, or nullopt: a table
// cut in the middle of a record, or one without the settings fields.
std::optional<std::string> settingsTableFault() {
    for (const Value& entry : settingsStructure()) {
        const List& want = entry.list();
        const int pos = FIELDPOS(want[0].text());
        if (pos == 0 || DBFIELDINFO(DBS_TYPE, pos).text() != "C")
            return std::string("não tem a estrutura de uma tabela de configuração (falta o campo ") +
                   std::string(want[0].text()) + ")";
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(dbFullPath(), ec);
    if (ec) return std::string("não pôde ser lida (") + ec.message() + ")";
    const uint64_t header = dbHeaderLength(), record = dbRecordLength();
    // The data may end with the one end-of-file byte.
    if (size < header || (size - header) % record > 1) return std::string("está incompleta: o último registro foi cortado");
    return std::nullopt;
}

}  // namespace

bool openSettingsTable(Windows& w, Profile& p) {
    RoutineScope scope("MAIN");
    p = Profile{};
    if (!ISDIRECTORY(kExportFolder)) MAKEDIR(Value(kExportFolder));
    if (!FILE(kSettingsTableName) && !createSettingsTable()) return false;
    if (!DBUSEAREA(true, "DBFCDX", Value(kSettingsTableName), kSettingsAlias, true, false)) return false;
    DBSELECTAREA(kSettingsAlias);
    if (const auto fault = settingsTableFault()) {
        // Left as it is: a damaged profile is never replaced by a blank one.
        w.message(std::string("A tabela de configuração ") + kSettingsTableName + " " + *fault +
                  "; nada foi alterado. Corrija ou remova o arquivo.");
        DBCLOSEAREA();
        return false;
    }
    if (LASTREC() > 0) return loadProfile(p);

    if (!APPREDE(w)) return false;
    FIELDPUTNAME("TIPO_SQL", Value(p.VTIPO_SQL));
    LIBERAREG();
    DBCOMMIT();
    return true;
}

std::optional<ValidationFailure> validateProfile(const Profile& p) {
    if (blank(p.VHOST))
        return ValidationFailure{ProfileField::Host, "Obrigatorio informar o Host de conexão, Favor revisar"};
    if (blank(p.VDATABASE))
        return ValidationFailure{ProfileField::Database,
                                 "Obrigatorio informar o Banco de dados de Acesso, Favor revisar"};
    if (blank(p.VUSUARIO))
        return ValidationFailure{ProfileField::User, "Obrigatorio informar o Usuario de Acesso, Favor revisar"};
    if (blank(p.VSENHA))
        return ValidationFailure{ProfileField::Password,
                                 "Obrigatorio informar a Senha do Usuario, Favor revisar"};
    return std::nullopt;
}

SaveOutcome saveProfile(Windows& w, Profile& p) {
    RoutineScope scope("SALVA_DADOS_SQL");
    if (auto failure = validateProfile(p)) {
        w.message(failure->message);
        return SaveOutcome::Invalid;
    }
    p.VUSUARIO = trim(p.VUSUARIO);
    p.VSENHA = trim(p.VSENHA);

    DBSELECTAREA(kSettingsAlias);
    DBGOTOP();
    if (!TRAVAREG(w, "S")) return SaveOutcome::NotLocked;
    const ProfileKey previous = storedKey();
    FIELDPUTNAME("TIPO_SQL", Value(trim(p.VTIPO_SQL)));
    FIELDPUTNAME("HOST", Value(trim(p.VHOST)));
    FIELDPUTNAME("PORTA", Value(p.VPORTA));
    FIELDPUTNAME("DATABASE", Value(p.VDATABASE));
    FIELDPUTNAME("USUARIO", Value(p.VUSUARIO));
    // The password never goes into the table; it is kept in the credential store.
    FIELDPUTNAME("SENHA", Value(std::string()));
    FIELDPUTNAME("CHARSET", Value(p.VCHARSET));
    DBCOMMIT();
    const ProfileKey key = storedKey();
    LIBERAREG();

    if (replaceStoredPassword(previous, key, p.VSENHA) != StoreResult::Ok) {
        w.message(kPasswordNotStoredMessage);
        return SaveOutcome::SavedWithoutPassword;
    }
    return SaveOutcome::Saved;
}

}  // namespace pelorix
