// A private directory for the files of one fuzzing process, removed when the
// process ends: under $TMPDIR when set, else in /dev/shm when there is one (a
// commit asks for a flush to disk, which costs nothing there), else in the
// system's temporary directory.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace pelorix::fuzz {

class ScratchDir {
public:
    explicit ScratchDir(const char* prefix) {
        std::string tmpl = (parent() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    static std::filesystem::path parent() {
        if (const char* t = std::getenv("TMPDIR"); t != nullptr && *t != '\0') return t;
        std::error_code ec;
        if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
        return std::filesystem::temp_directory_path();
    }

    std::filesystem::path path_;
};

}  // namespace pelorix::fuzz
