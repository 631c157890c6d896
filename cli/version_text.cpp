// pelorix --version: the build's version and which client libraries this
// machine can load, with the Debian package that brings a missing one.
#include "cli/version_text.h"

#include "base/shared_library.h"
#include "sql/connection_factory.h"

#include <string>

#ifndef PELORIX_VERSION
#error "the build passes PELORIX_VERSION, the project's version"
#endif

namespace pelorix {

namespace {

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
    // Each backend names the client library it loads when first used.
    for (const BackendDescriptor* kind : serverKinds()) {
        const ClientLibraryName& c = kind->clientLibrary;
        if (c.file == nullptr) continue;
        text += std::string(c.servers) + ": " + c.file;
        text += loads(c.file) ? " found\n" : std::string(" not found") + installHint(c.package) + "\n";
    }
    text.pop_back();  // the command line's parser ends the text itself
    return text;
}

}  // namespace pelorix
