#include "table/file_utils.h"

#include "base/day_number.h"
#include "base/error.h"
#include "base/file_names.h"
#include "table/os_file.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace pelorix {

namespace {

// Windows codes that the common errno mapping has no reason to know.
constexpr int kPathNotFound = 3;
constexpr int kAlreadyExists = 183;
constexpr size_t kMaxDirectoryName = 263;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char foldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool hasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// "*" any run of characters (also none), "?" exactly one character, ASCII
// letters without regard to case. Backtracks to the last "*" only, which is
// enough because a later "*" can absorb whatever an earlier one could.
bool globMatch(std::string_view pat, std::string_view name) {
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pat.size() && (pat[p] == '?' || foldAscii(pat[p]) == foldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

// Directory-search matching: a pattern ending in ".*" also matches names
// without any dot ("*.*" lists "README" too, "TEMP.*" finds "TEMP").
bool patternMatches(std::string_view pat, std::string_view name) {
    if (globMatch(pat, name)) return true;
    if (pat.size() >= 2 && pat.substr(pat.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return globMatch(pat.substr(0, pat.size() - 2), name);
    return false;
}

// Splits a system name into its directory part (with its trailing separator
// or drive colon, possibly empty) and its last component.
std::pair<std::string, std::string> splitLast(std::string_view name) {
    size_t cut = 0;
    if (name.size() >= 2 && name[1] == ':') cut = 2;
    for (size_t k = 0; k < name.size(); ++k)
        if (isSeparator(name[k])) cut = k + 1;
    return {std::string(name.substr(0, cut)), std::string(name.substr(cut))};
}

enum class EntryKind { File, Directory, Other };

struct EntryInfo {
    EntryKind kind = EntryKind::Other;
    struct stat st {};
};

// Follows symbolic links; a link that leads nowhere is an "other" entry.
EntryInfo inspect(const fs::path& p) {
    EntryInfo info;
    if (::stat(p.c_str(), &info.st) != 0) {
        if (::lstat(p.c_str(), &info.st) != 0) info.st = {};
        info.kind = EntryKind::Other;
        return info;
    }
    if (S_ISREG(info.st.st_mode))
        info.kind = EntryKind::File;
    else if (S_ISDIR(info.st.st_mode))
        info.kind = EntryKind::Directory;
    else
        info.kind = EntryKind::Other;
    return info;
}

struct Match {
    std::string name;
    fs::path path;
};

// Entries of `dir` whose system names match `pat`, in directory order; "."
// and ".." are never among them.
std::vector<Match> matchingEntries(const fs::path& dir, const std::string& pat) {
    std::vector<Match> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string n = systemFileName(it->path().filename().string());
        if (patternMatches(pat, n)) out.push_back({std::move(n), it->path()});
    }
    return out;
}

// Error code for a name that was not found: Windows tells a missing file (2)
// from a missing directory on the way to it (3).
int notFoundCode(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p.parent_path(), ec) ? 2 : kPathNotFound;
}

ErrorRecord copyError(int genCode, const char* description, int subCode, const std::string& operation,
                      int osCode, bool canRetryAndDefault) {
    ErrorRecord rec;
    rec.subsystem = "BASE";
    rec.genCode = genCode;
    rec.description = description;
    rec.subCode = subCode;
    rec.operation = operation;
    rec.osCode = osCode;
    rec.canRetry = canRetryAndDefault;
    rec.canDefault = canRetryAndDefault;
    return rec;
}

// Opens the copy's source for reading, others may read and write it. Only
// regular files are opened (the open refuses anything else): a FIFO or device
// would block or never end.
os::File openCopySource(const fs::path& p, int& osError) {
    os::File f = os::File::open(p, os::Access::ReadOnly, os::Share::Shared, osError);
    if (!f.valid() && osError == 2) osError = notFoundCode(p);
    return f;
}

}  // namespace

Value __COPYFILE(const Value& source, const Value& destination) {
    if (!source.isText() || !destination.isText()) {
        ErrorRecord rec = copyError(1, "Argument error", 2010, "__COPYFILE", 0, false);
        raiseError(rec);  // allows neither retry nor default: always unwinds
        return Value(false);
    }
    const std::string srcName(source.text());
    const std::string dstName(destination.text());

    const fs::path srcPath = resolvePath(srcName);
    int osError = 0;
    os::File src = openCopySource(srcPath, osError);
    if (!src.valid()) {
        ErrorRecord rec = copyError(21, "Open error", 2012, srcName, osError, true);
        while (!src.valid()) {
            if (raiseError(rec) != ErrorAnswer::Retry) return Value(false);
            src = openCopySource(srcPath, osError);
            rec.osCode = osError;
        }
    }
    // The times as they were before this copy read the file.
    struct stat srcStat {};
    const bool haveStat = ::stat(srcPath.c_str(), &srcStat) == 0;

    const fs::path dstPath = resolvePath(dstName);
    // Exclusive, so that a file another work area has open is not cut under it.
    os::File dst = os::File::create(dstPath, os::Share::Exclusive, osError);
    if (!dst.valid()) {
        if (osError == 2) osError = notFoundCode(dstPath);
        ErrorRecord rec = copyError(20, "Create error", 2012, dstName, osError, true);
        while (!dst.valid()) {
            if (raiseError(rec) != ErrorAnswer::Retry) return Value(false);
            dst = os::File::create(dstPath, os::Share::Exclusive, osError);
            rec.osCode = osError;
        }
    }

    bool ok = true;
    std::vector<char> buf(kCopyChunkSize);
    uint64_t off = 0;
    for (;;) {
        const long long got = src.readAt(buf.data(), buf.size(), off);
        if (got < 0) {
            ok = false;  // the rest of the source cannot be had: the copy is incomplete
            break;
        }
        if (got == 0) break;
        const size_t n = static_cast<size_t>(got);
        for (;;) {
            const long long put = dst.writeAt(buf.data(), n, off);
            if (put >= 0 && static_cast<size_t>(put) == n) break;
            ErrorRecord rec = copyError(24, "Write error", 2016, dstName, os::osErrorCode(dst.lastError()), true);
            if (raiseError(rec) != ErrorAnswer::Retry) {
                ok = false;
                break;
            }
        }
        off += n;
    }

    // Times and permissions are carried over on a best-effort basis: the
    // contents are what the result reports on.
    if (haveStat) {
        const struct timespec times[2] = {srcStat.st_atim, srcStat.st_mtim};
        ::utimensat(AT_FDCWD, dstPath.c_str(), times, 0);
    }
    dst.close();
    if (haveStat) ::chmod(dstPath.c_str(), srcStat.st_mode & 0777);
    src.close();
    return ok ? Value() : Value(false);
}

int FERASE(const Value& name) {
    if (!name.isText() || name.text().empty()) return -1;
    const fs::path p = resolvePath(name.text());
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    if (S_ISREG(st.st_mode)) {
        // A file that a work area holds open carries a share lock; an
        // exclusive open is refused then, and the file stays.
        int osError = 0;
        const os::File probe = os::File::open(p, os::Access::ReadOnly, os::Share::Exclusive, osError);
        if (!probe.valid() && osError == os::kSharingViolation) return -1;
        return ::unlink(p.c_str()) == 0 ? 0 : -1;
    }
    return ::unlink(p.c_str()) == 0 ? 0 : -1;
}

bool FILE(const std::string& name) {
    if (name.empty() || isSeparator(name.back())) return false;
    const auto [dirPart, last] = splitLast(name);
    if (last.empty()) return false;  // "C:"
    if (!hasWildcards(last)) return inspect(resolvePath(name)).kind == EntryKind::File;
    for (const Match& m : matchingEntries(resolvePath(dirPart), last))
        if (inspect(m.path).kind == EntryKind::File) return true;
    return false;
}

List DIRECTORY(const std::string& pattern, const std::string& attributes) {
    std::string pat = pattern;
    if (pat.empty() || isSeparator(pat.back())) pat += "*.*";
    bool wantHidden = false, wantSystem = false, wantDirs = false;
    for (char c : attributes) {
        switch (foldAscii(c)) {
            case 'H': wantHidden = true; break;
            case 'S': wantSystem = true; break;
            case 'D': wantDirs = true; break;
            default: break;  // "V": there is no volume label to list
        }
    }
    const auto [dirPart, last] = splitLast(pat);
    List out;
    if (last.empty()) return out;
    for (const Match& m : matchingEntries(resolvePath(dirPart), last)) {
        const EntryInfo info = inspect(m.path);
        const bool hidden = m.name.front() == '.';
        const bool system = info.kind == EntryKind::Other;
        const bool dir = info.kind == EntryKind::Directory;
        if ((hidden && !wantHidden) || (system && !wantSystem) || (dir && !wantDirs)) continue;

        std::string attr;
        if (!(info.st.st_mode & S_IWUSR)) attr += 'R';
        if (hidden) attr += 'H';
        if (system) attr += 'S';
        if (dir) attr += 'D';
        if (info.kind == EntryKind::File) attr += 'A';

        struct tm lt {};
        const time_t mtime = info.st.st_mtim.tv_sec;
        localtime_r(&mtime, &lt);
        const int32_t day = dayFromCalendar(lt.tm_year + 1900, static_cast<unsigned>(lt.tm_mon + 1),
                                            static_cast<unsigned>(lt.tm_mday));
        const int64_t size = dir ? 0 : static_cast<int64_t>(info.st.st_size);
        out.push_back(Value(List{Value(m.name), Value(Number::integer(size)), Value(Date{day}),
                                 Value(fmt::format("{:02}:{:02}:{:02}", lt.tm_hour, lt.tm_min, lt.tm_sec)),
                                 Value(attr)}));
    }
    return out;
}

int MAKEDIR(const Value& name) {
    if (!name.isText()) return -1;
    if (name.text().empty()) return kPathNotFound;
    const fs::path p = resolvePath(name.text());
    if (::mkdir(p.c_str(), 0777) == 0) return 0;
    switch (errno) {
        case EEXIST: return kAlreadyExists;
        case ENOENT: return kPathNotFound;  // the parent is missing
        default: return os::osErrorCode(errno);
    }
}

bool ISDIRECTORY(const std::string& name) {
    std::string_view n = name;
    while (!n.empty() && (isSeparator(n.back()) || n.back() == ':')) n.remove_suffix(1);
    if (n.empty() || n.size() > kMaxDirectoryName) return false;
    std::error_code ec;
    return fs::is_directory(resolvePath(n), ec);
}

std::string CURDRIVE() { return currentDrive(); }

std::string CURDIR(const std::string& /*drive*/) { return currentDirectory(); }

int DIRCHANGE(const Value& name) {
    if (!name.isText()) return -1;
    if (name.text().empty()) return kPathNotFound;
    const fs::path p = resolvePath(name.text());
    if (::chdir(p.c_str()) == 0) return 0;
    return os::osErrorCode(errno);
}

}  // namespace pelorix
