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

std::filesystem::path ownDirectory() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

}  // namespace

int startDesktopProgram() {
    const std::filesystem::path dir = ownDirectory();
    if (dir.empty()) {
        std::cerr << "pelorix: cannot find the folder of this program to start the desktop program\n";
        return 1;
    }
    const std::string program = (dir / kDesktopProgram).string();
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
