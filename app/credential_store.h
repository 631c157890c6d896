// The profile's password in the operating system's per-user credential store.
//
// The settings table never holds the password: it is kept in the desktop's
// credential store under a key made of the profile's kind, host, port,
// database and user. On Linux that store is the Secret Service (GNOME
// Keyring, KWallet) reached over the D-Bus session bus; a Windows build would
// implement the same functions over the Windows Credential Manager. Only
// credential_store_secret_service.cpp knows the store in use.
//
// When no store is reachable (no session bus, no Secret Service on it, no
// answer within kCredentialStoreTimeout) the functions say so through their
// results; the caller tells the user and never keeps the password in the
// clear instead. Nothing here logs or prints a password, and the texts
// returned through `why` never contain one.
//
// The key's texts are taken as the settings table holds them (code page 1252
// bytes) and the password byte for byte; any bytes are allowed in both.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace pelorix {

struct ProfileKey {
    std::string kind;
    std::string host;
    std::string port;
    std::string database;
    std::string user;

    bool operator==(const ProfileKey&) const = default;
};

enum class StoreResult {
    Ok,
    Unavailable,  // no credential store could be reached, or it did not answer in time
    Failed,       // the store answered but refused (for example a keyring that stays locked)
};

// The longest a call waits for the store, a prompt to unlock it included.
inline constexpr std::chrono::seconds kCredentialStoreTimeout{60};

// Stores (or replaces) the password of `key`. On failure `why`, when given,
// receives a technical description for the user.
StoreResult storePassword(const ProfileKey& key, const std::string& password, std::string* why = nullptr);

// The stored password of `key`; nullopt when there is none or the store gave
// no answer. `available`, when given, becomes false exactly when the store
// could not be asked or refused to answer (and `why` then says why); it stays
// true when the store answered that it holds no password for `key`.
std::optional<std::string> lookupPassword(const ProfileKey& key, bool* available = nullptr,
                                          std::string* why = nullptr);

// Removes the password of `key`; Ok also when there was none.
StoreResult clearPassword(const ProfileKey& key, std::string* why = nullptr);

// True when a credential store answers.
bool credentialStoreAvailable();

// The password given to this run through the environment variable
// PELORIX_PASSWORD; it takes the place of the stored one when set (also when
// set to an empty text).
std::optional<std::string> passwordFromEnvironment();

}  // namespace pelorix
