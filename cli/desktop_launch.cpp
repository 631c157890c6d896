#include "cli/desktop_launch.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

namespace pelorix {

namespace {

constexpr const char* kDesktopProgram = "pelorix-desktop";

// Where an installed pelorix keeps the desktop program, relative to its own
// folder (the build passes the installed layout's relative path; without it
// only the folder beside the binary is looked at, as in a build tree).
#ifdef PELORIX_DESKTOP_RELDIR
constexpr const char* kInstalledDir = PELORIX_DESKTOP_RELDIR;
#else
constexpr const char* kInstalledDir = nullptr;
#endif

std::filesystem::path ownDirectory() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

// The desktop program beside this binary (a build tree), else the one in the
// installed layout's folder; the one beside when neither exists, for the
// message.
std::filesystem::path desktopProgram(const std::filesystem::path& dir) {
    const std::filesystem::path beside = dir / kDesktopProgram;
    if (::access(beside.c_str(), X_OK) == 0 || kInstalledDir == nullptr) return beside;
    const std::filesystem::path installed = (dir / kInstalledDir / kDesktopProgram).lexically_normal();
    return ::access(installed.c_str(), X_OK) == 0 ? installed : beside;
}

}  // namespace

int startDesktopProgram() {
    const std::filesystem::path dir = ownDirectory();
    if (dir.empty()) {
        std::cerr << "pelorix: cannot find the folder of this program to start the desktop program\n";
        return 1;
    }
    const std::string program = desktopProgram(dir).string();
    char* const args[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), args);
    const int err = errno;
    if (err == ENOENT)
        std::cerr << "pelorix: the desktop program is not installed (" << program
                  << "); run pelorix with a subcommand, see pelorix --help\n";
    else
        std::cerr << "pelorix: cannot start " << program << ": " << std::strerror(err) << "\n";
    return 1;
}

}  // namespace pelorix
