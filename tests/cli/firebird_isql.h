// Runs isql-fb as the Firebird test user, independent of the code under test:
// the command-line tests make and drop their databases with it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pelorix::clitest {

// Runs an isql-fb script (UTF-8 text, UTF8 connection), attached to `attach` when given;
// returns its output (stdout and stderr).
inline std::string isql(const std::string& script, const std::string& attach = "") {
    namespace fs = std::filesystem;
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    static int serial = 0;
    const fs::path file = fs::temp_directory_path() /
                          ("pelorix-isql-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".sql");
    std::ofstream(file) << script;
    // A UTF-8 locale, so that paths in the script reach the server as typed.
    std::string cmd = "LC_ALL=C.UTF-8 timeout 60 isql-fb -q -ch UTF8 -user '" + env("PELORIX_FIREBIRD_USER") + "' -password '" +
                      env("PELORIX_FIREBIRD_PASSWORD") + "' " + attach + " -i " + file.string() + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    fs::remove(file);
    return out;
}

}  // namespace pelorix::clitest
