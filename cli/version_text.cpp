// pelorix --version: the build's version and which client libraries this
// machine can load, with the Debian package that brings a missing one.
#include "cli/version_text.h"

#include "base/shared_library.h"

#include <string>

#ifndef PELORIX_VERSION
#error "the build passes PELORIX_VERSION, the project's version"
#endif

namespace pelorix {

namespace {

// The libraries the backends load when a connection of their kind is first
// attempted (sql/*/..._library.cpp), with the packages that ship them.
struct ClientLibraryName {
    const char* server;
    const char* file;
    const char* package;
};

constexpr ClientLibraryName kClientLibraries[] = {
    {"MySQL/MariaDB", "libmariadb.so.3", "libmariadb3"},
    {"PostgreSQL", "libpq.so.5", "libpq5"},
    {"Firebird", "libfbclient.so.2", "libfbclient2"},
};

// Whether `file` loads. A loaded client library stays: the process ends
// right after, and these libraries are never unloaded (see ClientLibrary).
bool loads(const char* file) {
    std::string why;
    SharedLibrary lib = SharedLibrary::load({file}, why);
    if (!lib) return false;
    new SharedLibrary(std::move(lib));  // kept, never freed
    return true;
}

}  // namespace

std::string versionText() {
    std::string text = std::string("pelorix ") + PELORIX_VERSION + "\n";
    for (const ClientLibraryName& c : kClientLibraries) {
        text += std::string(c.server) + ": " + c.file;
        text += loads(c.file) ? " found\n" : std::string(" not found") + installHint(c.package) + "\n";
    }
    text.pop_back();  // the command line's parser ends the text itself
    return text;
}

}  // namespace pelorix
