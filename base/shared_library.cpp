/*
 * Owns a dlopen handle: load opens it, a move passes it on and leaves the source empty, and the
 * destructor closes it. Addresses from symbol are usable only while the library stays loaded.
 */
#include "base/shared_library.h"

#include <dlfcn.h>

namespace pelorix {

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    // Without this test a move onto itself would close the handle and then lose it.
    if (this != &other) {
        if (handle_ != nullptr) ::dlclose(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

SharedLibrary SharedLibrary::load(std::initializer_list<const char*> names, std::string& why) {
    why.clear();
    for (const char* name : names) {
        // RTLD_NOW: a library that lacks what it needs fails here, not in
        // the middle of a call.
        if (void* h = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
            why.clear();
            return SharedLibrary(h);
        }
        // Read right after the failed dlopen, since dlerror reports the latest error and clears
        // it.
        const char* err = ::dlerror();
        if (!why.empty()) why += "; ";
        why += err != nullptr ? err : name;
    }
    return SharedLibrary();
}

std::string installHint(const char* package) {
    return std::string("; install the Debian package ") + package;
}

void* SharedLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace pelorix
