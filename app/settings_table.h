// The settings table PELORIX.DBF: one profile in its first record, opened
// shared under the alias PELORIX for the life of the program, so that several
// copies of the program can use the same folder.
#pragma once

#include "app/profile.h"

#include <optional>
#include <string>

namespace pelorix {

class Windows;

inline constexpr const char* kSettingsTableName = "PELORIX.DBF";
inline constexpr const char* kSettingsAlias = "PELORIX";
inline constexpr const char* kExportFolder = "dbf";

// Start-up: creates the folder "dbf" and the settings table when missing
// (complete with its first record before any other process can see it, so
// that many copies starting at once in a new folder all get it), opens the
// table shared under its alias and selects it, then loads the profile from
// the first record or appends that record. False when the table cannot be
// created or opened (or its first record cannot be appended), and, after a
// message saying why, when the table is cut in the middle of a record or
// lacks the settings fields: such a table is closed again untouched.
bool openSettingsTable(Windows& w, Profile& profile);

// Loads the profile from the first record of the settings table; false when
// the table has no record. The password comes from PELORIX_PASSWORD when set,
// else from the credential store, else from an old non-blank SENHA field.
bool loadProfile(Profile& profile);

struct ValidationFailure {
    ProfileField field;
    std::string message;
};
// The checks of a save, in order; nullopt when the profile may be saved.
std::optional<ValidationFailure> validateProfile(const Profile& p);

enum class SaveOutcome {
    Saved,              // profile and password saved
    SavedWithoutPassword,  // profile saved; the credential store was not reachable
    Invalid,            // a validation message was shown; nothing written
    NotLocked,          // the record lock was not obtained; nothing written
};

// Validates (showing the first failure), trims user and password, and
// writes the profile into the first record under its record lock, the
// password into the credential store and SENHA blank; commits and releases.
// When the saved key differs from the record's previous one, the previous
// key's password is removed from the store after the new one is stored.
SaveOutcome saveProfile(Windows& w, Profile& p);

// The message shown when the password could not be kept.
inline constexpr const char* kPasswordNotStoredMessage =
    "Não foi possivel guardar a Senha no cofre de senhas do sistema; a Senha não foi salva. "
    "Informe-a pela variavel PELORIX_PASSWORD";

}  // namespace pelorix
