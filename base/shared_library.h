// A shared library loaded while the program runs, for client libraries that
// only some runs need: a command that exports from MariaDB never maps the
// PostgreSQL or Firebird client, nor what those pull in.
#pragma once

#include <atomic>
#include <initializer_list>
#include <string>

namespace pelorix {

class SharedLibrary {
public:
    SharedLibrary() = default;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    ~SharedLibrary();

    // Loads the first of `names` that loads. When none does, the result is
    // empty and `why` says what the system answered for each name.
    static SharedLibrary load(std::initializer_list<const char*> names, std::string& why);

    explicit operator bool() const { return handle_ != nullptr; }
    // The address of `name`, or nullptr when the library has no such symbol.
    void* symbol(const char* name) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

// Fills a table of function pointers from a loaded library: for each member
// `f` (declared as `decltype(&::f) f = nullptr;`) call bind(lib, t.f, "f").
// False, with the missing name in `why`, when the library lacks it.
template <class Fn>
bool bind(const SharedLibrary& lib, Fn& fn, const char* name, std::string& why) {
    fn = reinterpret_cast<Fn>(lib.symbol(name));
    if (fn == nullptr) why = std::string("missing function ") + name;
    return fn != nullptr;
}

// The same for a function that older versions of the library lack: fn stays
// nullptr then, and the caller does without it.
template <class Fn>
void bindIfPresent(const SharedLibrary& lib, Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(lib.symbol(name));
}

// What a message about a library that cannot be used adds so that the user
// knows what to install: "; install the Debian package <package>".
std::string installHint(const char* package);

// The function table of a client library (a struct of function pointers,
// one type per library), loaded on first use and kept for the life of the
// process: client libraries keep threads and exit handlers of their own, so
// they are never unloaded.
template <class Functions>
class ClientLibrary {
public:
    // Fills the table from the loaded library; false, with the missing
    // name in `why`, when a function is missing.
    using Binder = bool (*)(const SharedLibrary& library, Functions& table, std::string& why);

    // Loads `name` on the first call; later calls give the same answer.
    // nullptr when it cannot be loaded or lacks a function, with the
    // system's reason in `why`, followed by the Debian package that
    // provides `name` (`package`), which is what a user can act on.
    static const Functions* load(const char* name, const char* package, Binder bindAll, std::string& why) {
        struct Loaded {
            SharedLibrary library;
            Functions functions;
            std::string why;
            bool ok = false;
        };
        static const Loaded* const loaded = [&] {
            auto* l = new Loaded;  // never freed, see above
            l->library = SharedLibrary::load({name}, l->why);
            l->ok = l->library && bindAll(l->library, l->functions, l->why);
            if (!l->ok) l->why += installHint(package);
            if (l->ok) published_.store(&l->functions, std::memory_order_release);
            return l;
        }();
        why = loaded->why;
        return loaded->ok ? &loaded->functions : nullptr;
    }

    // The loaded table (one without functions before load() succeeded):
    // one atomic read, for calls made once per value.
    static const Functions& functions() { return *published_.load(std::memory_order_acquire); }

private:
    static inline const Functions kEmpty{};
    static inline std::atomic<const Functions*> published_{&kEmpty};
};

}  // namespace pelorix
