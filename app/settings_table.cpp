#include "app/settings_table.h"

#include "app/credential_store.h"
#include "app/record_locks.h"
#include "app/windows.h"
#include "base/error.h"
#include "base/value.h"
#include "table/file_utils.h"
#include "table/table_ops.h"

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

bool openSettingsTable(Windows& w, Profile& p) {
    RoutineScope scope("MAIN");
    p = Profile{};
    if (!ISDIRECTORY(kExportFolder)) MAKEDIR(Value(kExportFolder));
    if (!FILE(kSettingsTableName)) {
        if (!DBCREATE(Value(kSettingsTableName), Value(settingsStructure()), "DBFCDX")) return false;
    }
    if (!DBUSEAREA(true, "DBFCDX", Value(kSettingsTableName), kSettingsAlias, true, false)) return false;
    DBSELECTAREA(kSettingsAlias);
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

    if (storePassword(key, p.VSENHA, nullptr) != StoreResult::Ok) {
        w.message(kPasswordNotStoredMessage);
        return SaveOutcome::SavedWithoutPassword;
    }
    return SaveOutcome::Saved;
}

}  // namespace pelorix
