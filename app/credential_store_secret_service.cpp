// The credential store on Linux: the freedesktop Secret Service over the
// D-Bus session bus, through libsecret's synchronous calls.
//
// Items carry the schema "org.pelorix.Profile" with the string attributes
// kind, host, port, database and user; libsecret adds the schema name as the
// attribute xdg:schema, so only this program's items are ever matched. They
// go into the default collection (the "login" keyring of GNOME Keyring).
//
// libsecret (and with it GLib and GIO) is loaded on the first use of the
// store, so that runs which never touch a password do not map it.
#include "app/credential_store.h"
#include "base/code_page.h"
#include "base/shared_library.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace pelorix {

namespace {

// The functions of libsecret, GIO and GLib this file calls.
#define PELORIX_SECRET_FUNCTIONS(X)                                                                     \
    X(secret_value_new) X(secret_value_get) X(secret_value_unref) X(secret_password_storev_binary_sync) \
    X(secret_password_lookupv_binary_sync) X(secret_password_clearv_sync) X(g_error_free)              \
    X(g_object_unref) X(g_hash_table_new_full) X(g_hash_table_insert) X(g_hash_table_unref)            \
    X(g_str_hash) X(g_str_equal) X(g_strdup) X(g_free) X(g_cancellable_new) X(g_cancellable_cancel)    \
    X(g_cancellable_is_cancelled) X(g_io_error_quark) X(g_dbus_error_quark) X(g_utf8_validate)

struct SecretApi {
#define PELORIX_DECLARE(f) decltype(&::f) f = nullptr;
    PELORIX_SECRET_FUNCTIONS(PELORIX_DECLARE)
#undef PELORIX_DECLARE
};

bool bindSecret(const SharedLibrary& library, SecretApi& api, std::string& why) {
    bool ok = true;
#define PELORIX_BIND(f) ok = ok && bind(library, api.f, #f, why);
    PELORIX_SECRET_FUNCTIONS(PELORIX_BIND)
#undef PELORIX_BIND
    return ok;
}

// Loads libsecret on first use; nullptr, with the reason in `why` when
// given, when it cannot be loaded.
const SecretApi* secretApi(std::string* why) {
    std::string failure;
    const SecretApi* api = ClientLibrary<SecretApi>::load("libsecret-1.so.0", "libsecret-1-0", bindSecret, failure);
    if (!api && why) *why = "no credential store (Secret Service) is reachable: libsecret cannot be loaded (" + failure + ")";
    return api;
}

// Only reached once secretApi() has loaded.
const SecretApi& lib() { return ClientLibrary<SecretApi>::functions(); }

const SecretSchema kProfileSchema = {
    "org.pelorix.Profile",
    SECRET_SCHEMA_NONE,
    {
        {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"port", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"database", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct GErrorFree {
    void operator()(GError* e) const { lib().g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GObjectUnref {
    void operator()(gpointer o) const { lib().g_object_unref(o); }
};
using CancellablePtr = std::unique_ptr<GCancellable, GObjectUnref>;

struct HashTableUnref {
    void operator()(GHashTable* t) const { lib().g_hash_table_unref(t); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
    void operator()(SecretValue* v) const { lib().secret_value_unref(v); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// D-Bus carries only UTF-8 strings, while the profile's texts are code page
// 1252 bytes: every byte goes as its 1252 character (utf8FromCp1252). The
// mapping is one-to-one, so different keys stay different, and ASCII keys
// are stored unchanged.

HashTablePtr attributesOf(const ProfileKey& key) {
    const SecretApi& api = lib();
    HashTablePtr t(api.g_hash_table_new_full(api.g_str_hash, api.g_str_equal, nullptr, api.g_free));
    const std::pair<const char*, const std::string*> fields[] = {
        {"kind", &key.kind}, {"host", &key.host}, {"port", &key.port},
        {"database", &key.database}, {"user", &key.user}};
    for (const auto& [name, value] : fields)
        api.g_hash_table_insert(t.get(), const_cast<char*>(name), api.g_strdup(utf8FromCp1252(*value).c_str()));
    return t;
}

std::string labelOf(const ProfileKey& key) {
    return utf8FromCp1252("Pelorix connection profile " + key.user + "@" + key.host + ":" + key.port + "/" +
                          key.database + " (" + key.kind + ")");
}

// Cancels a libsecret call that has not come back within the timeout, so
// that a store that never answers (a hung service, a prompt nobody can see)
// cannot hold the program.
class CallDeadline {
public:
    explicit CallDeadline(std::chrono::milliseconds limit)
        : cancellable_(lib().g_cancellable_new()), watcher_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!finished_.wait_for(lock, limit, [this] { return done_; }))
                  lib().g_cancellable_cancel(cancellable_.get());
          }) {}
    ~CallDeadline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        finished_.notify_one();
        watcher_.join();
    }
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }
    bool expired() const { return lib().g_cancellable_is_cancelled(cancellable_.get()); }

private:
    CancellablePtr cancellable_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watcher_;  // last: starts once everything it uses exists
};

// Errors of the bus and of the connection to it mean that no store could be
// reached; anything else comes from a store that answered.
StoreResult classify(const GError* e) {
    if (e->domain == lib().g_io_error_quark() || e->domain == lib().g_dbus_error_quark())
        return StoreResult::Unavailable;
    return StoreResult::Failed;
}

std::string describe(const GError* e, const CallDeadline& deadline, StoreResult r) {
    if (deadline.expired())
        return "the credential store did not answer within " +
               std::to_string(kCredentialStoreTimeout.count()) + " seconds";
    const std::string detail = e->message ? e->message : "unknown error";
    if (r == StoreResult::Unavailable) return "no credential store (Secret Service) is reachable: " + detail;
    return "the credential store refused the request: " + detail;
}

StoreResult finish(const ErrorPtr& error, const CallDeadline& deadline, std::string* why) {
    if (!error) return StoreResult::Ok;
    const StoreResult r = deadline.expired() ? StoreResult::Unavailable : classify(error.get());
    if (why) *why = describe(error.get(), deadline, r);
    return r;
}

bool isUtf8(const std::string& s) {
    return lib().g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

}  // namespace

StoreResult storePassword(const ProfileKey& key, const std::string& password, std::string* why) {
    if (!secretApi(why)) return StoreResult::Unavailable;
    // Kept as bytes, so that a password that is not UTF-8 (code page 1252
    // from an older settings table) comes back unchanged.
    const SecretValuePtr value(lib().secret_value_new(password.data(), static_cast<gssize>(password.size()),
                                                isUtf8(password) ? "text/plain" : "application/octet-stream"));
    const HashTablePtr attributes = attributesOf(key);
    const std::string label = labelOf(key);
    GError* raw = nullptr;
    CallDeadline deadline(kCredentialStoreTimeout);
    lib().secret_password_storev_binary_sync(&kProfileSchema, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                       value.get(), deadline.cancellable(), &raw);
    const ErrorPtr error(raw);
    return finish(error, deadline, why);
}

std::optional<std::string> lookupPassword(const ProfileKey& key, bool* available, std::string* why) {
    if (!secretApi(why)) {
        if (available) *available = false;
        return std::nullopt;
    }
    if (available) *available = true;
    const HashTablePtr attributes = attributesOf(key);
    GError* raw = nullptr;
    CallDeadline deadline(kCredentialStoreTimeout);
    const SecretValuePtr value(
        lib().secret_password_lookupv_binary_sync(&kProfileSchema, attributes.get(), deadline.cancellable(), &raw));
    const ErrorPtr error(raw);
    if (error) {
        if (available) *available = false;
        finish(error, deadline, why);
        return std::nullopt;
    }
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = lib().secret_value_get(value.get(), &length);
    return std::string(bytes, length);
}

StoreResult clearPassword(const ProfileKey& key, std::string* why) {
    if (!secretApi(why)) return StoreResult::Unavailable;
    const HashTablePtr attributes = attributesOf(key);
    GError* raw = nullptr;
    CallDeadline deadline(kCredentialStoreTimeout);
    // False without an error means there was nothing to remove.
    lib().secret_password_clearv_sync(&kProfileSchema, attributes.get(), deadline.cancellable(), &raw);
    const ErrorPtr error(raw);
    return finish(error, deadline, why);
}

bool credentialStoreAvailable() {
    // A key no profile has: the store answers "none" without asking the user
    // to unlock anything.
    const ProfileKey probe{"\x01probe", {}, {}, {}, {}};
    bool available = false;
    lookupPassword(probe, &available);
    return available;
}

}  // namespace pelorix
