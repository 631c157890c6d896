// A shared library loaded while the program runs, for client libraries that
// only some runs need: a command that exports from MariaDB never maps the
// PostgreSQL or Firebird client, nor what those pull in.
#pragma once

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

}  // namespace pelorix
