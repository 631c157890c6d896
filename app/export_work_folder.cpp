// POSIX form of the work folder's lock (open-file-description locks, *at()
// calls relative to the folder's descriptor). A Windows build would hold the
// lock file open without sharing instead.
#include "app/export_work_folder.h"

#include "base/error.h"
#include "base/file_names.h"
#include "table/os_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace pelorix {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = ".lock";
constexpr int kLockAttempts = 20;
constexpr int kLockNotRegular = -1;  // tryLock: the lock file's name holds something else

std::string systemReason(int err) { return fmt::format("{} ({})", std::strerror(err), err); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// An exclusive lock on the whole lock file, without waiting: 0, or errno.
int lockWhole(int fd) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &l) == 0 ? 0 : errno;
}

// After locking: do the folder's name and the lock file's name still lead
// to what was opened and locked? Not when the run that held them removed
// them in the meantime.
bool stillNamed(const fs::path& dir, int dirFd, int lockFd) {
    struct stat byName {}, opened {}, lockByName {}, lockOpened {};
    if (::lstat(dir.c_str(), &byName) != 0 || ::fstat(dirFd, &opened) != 0) return false;
    if (!sameFile(byName, opened)) return false;
    if (::fstatat(dirFd, kLockName, &lockByName, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(lockFd, &lockOpened) != 0)
        return false;
    return sameFile(lockByName, lockOpened);
}

// One attempt at the folder's lock: 0 with both descriptors open, EAGAIN
// when another run holds it, ESTALE when the names moved under us,
// kLockNotRegular when the lock file is a pipe, a device or the like, or the
// error that stopped it.
int tryLock(const fs::path& dir, int& dirFd, int& lockFd) {
    dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return errno;
    // Not blocking: a pipe put there in place of the lock file must not stall the run.
    lockFd = ::openat(dirFd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st {};
    int err = lockFd < 0 ? errno : ::fstat(lockFd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? kLockNotRegular : 0;
    if (err == 0) err = lockWhole(lockFd);
    if (err == EACCES) err = EAGAIN;
    if (err == 0 && !stillNamed(dir, dirFd, lockFd)) err = ESTALE;
    if (err != 0) {
        if (lockFd >= 0) ::close(lockFd);
        ::close(dirFd);
        dirFd = lockFd = -1;
    }
    return err;
}

// Removes the entry `name` of the folder open as parentFd, and when it is a
// folder everything in it, without ever following a symbolic link: a link
// is removed as the link it is.
void removeEntry(int parentFd, const char* name) {
    if (::unlinkat(parentFd, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);  // owns fd from here on
    if (d == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) removeEntry(fd, e->d_name);
    }
    ::closedir(d);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

}  // namespace

bool ensureRealDirectory(const std::string& folder, std::string& why) {
    const fs::path dir = resolvePath(folder);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            why = fmt::format("{}: {}", folder, systemReason(errno));
            return false;
        }
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            const int err = errno;
            why = fmt::format("{} não pôde ser criada (DOS Error {}: {})", folder, os::osErrorCode(err),
                              osErrorText(os::osErrorCode(err)));
            return false;
        }
        if (::lstat(dir.c_str(), &st) != 0) {
            why = fmt::format("{}: {}", folder, systemReason(errno));
            return false;
        }
    }
    if (S_ISDIR(st.st_mode)) return true;
    why = S_ISLNK(st.st_mode) ? folder + " é um link simbólico, não uma pasta"
                              : folder + " existe e não é uma pasta";
    return false;
}

bool isRealDirectory(const std::string& folder) {
    struct stat st {};
    return ::lstat(resolvePath(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void removeIfEmptyDirectory(const std::string& folder) {
    const fs::path dir = resolvePath(folder);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ::rmdir(dir.c_str());  // fails when not empty
}

std::unique_ptr<ExportWorkFolder> ExportWorkFolder::take(const std::string& folder, Outcome& outcome,
                                                         std::string& why) {
    outcome = Outcome::Refused;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (!ensureRealDirectory(folder, why)) return nullptr;
        int dirFd = -1, lockFd = -1;
        const int err = tryLock(resolvePath(folder), dirFd, lockFd);
        if (err == ESTALE || err == ENOENT) continue;  // removed by the run that just ended: again
        if (err == EAGAIN) {
            outcome = Outcome::Busy;
            return nullptr;
        }
        if (err == kLockNotRegular) {
            why = fmt::format("{}\\{} existe e não é um arquivo comum", folder, kLockName);
            return nullptr;
        }
        if (err != 0) {
            why = fmt::format("{} não pôde ser reservada: {}", folder, systemReason(err));
            return nullptr;
        }
        std::unique_ptr<ExportWorkFolder> taken(new ExportWorkFolder(folder, dirFd, lockFd));
        taken->clearLeftovers();
        if (!ensureRealDirectory(taken->runFolder_, why)) return nullptr;
        outcome = Outcome::Ready;
        return taken;
    }
    why = folder + " não pôde ser reservada: a pasta mudou a cada tentativa";
    return nullptr;
}

ExportWorkFolder::ExportWorkFolder(std::string folder, int dirFd, int lockFd)
    : folder_(std::move(folder)),
      runFolder_(folder_ + "\\run-" + std::to_string(::getpid())),
      dirFd_(dirFd),
      lockFd_(lockFd) {}

// Holding the lock, every entry but the lock file was left by a run that is
// gone (or is this run's own folder from a process with the same id, just
// as dead). Links are removed, never followed.
void ExportWorkFolder::clearLeftovers() {
    const int fd = ::dup(dirFd_);
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != ".." && n != kLockName) names.push_back(n);
    }
    ::closedir(d);
    for (const std::string& n : names) removeEntry(dirFd_, n.c_str());
}

ExportWorkFolder::~ExportWorkFolder() {
    removeEntry(dirFd_, baseName(runFolder_).c_str());
    // Unlinked while still locked: a run that opens the name from now on
    // makes a new lock file; one that opened the old one sees it unnamed.
    ::unlinkat(dirFd_, kLockName, 0);
    removeIfEmptyDirectory(folder_);
    ::close(lockFd_);
    ::close(dirFd_);
}

}  // namespace pelorix
