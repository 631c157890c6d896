/*
 * Resolves system names against the disk one component at a time, and builds system names back
 * from real paths. resolvePath splits the name and lets matchEntry choose the entry for each part,
 * while currentDirectory and systemName share systemComponents for the way back. The extension
 * functions work on the text alone and never touch the disk.
 */
#include "base/file_names.h"

#include "base/code_page.h"
#include "base/value.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace pelorix {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        char x = a[k], y = b[k];
        // Only ASCII letters are folded, so accented letters that differ in case stay different.
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Position right after a drive prefix "X:", or 0.
size_t driveLength(std::string_view name) {
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return 2;
    return 0;
}

// True when the system name of the entry `real` equals `comp` without regard
// to case.
bool sameSystemName(const std::string& real, std::string_view comp) {
    // An ASCII name has the same bytes in both encodings, so the conversion is skipped for it.
    const bool ascii = std::all_of(real.begin(), real.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? equalNoCase(real, comp) : equalNoCase(systemFileName(real), comp);
}

// The entry of `dir` that the system name component `comp` stands for (see
// resolvePath), or its name on disk when there is none.
std::string matchEntry(const fs::path& dir, const std::string& comp) {
    std::error_code ec;
    std::string real = realFileName(comp);
    // The exact spelling is tried before the directory scan, so it wins over entries that differ
    // only in case.
    if (fs::exists(dir / real, ec)) return real;
    if (real != comp && fs::exists(dir / comp, ec)) return comp;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
    // A directory that is missing or cannot be read is no error: the component keeps its name on
    // disk, so a path to something not yet created still resolves.
    if (ec) return real;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string n = it->path().filename().string();
        if (sameSystemName(n, comp)) return n;
    }
    return real;
}

// The components of a real path as system names, each followed by "\\".
std::string systemComponents(const fs::path& p) {
    std::string r;
    for (const fs::path& part : p) {
        const std::string n = part.string();
        // Iterating a path yields "/" for the root and an empty part after a trailing separator;
        // neither is a component.
        if (n.empty() || n == "/") continue;
        r += systemFileName(n);
        r += '\\';
    }
    return r;
}

}  // namespace

std::string realFileName(std::string_view systemComponent) { return utf8FromCp1252(systemComponent); }

std::string systemFileName(std::string_view realComponent) { return cp1252FromOutsideText(realComponent); }

std::string systemPath(std::string_view realPath) {
    std::string r;
    size_t start = 0;
    // Runs one step past the end so that the last component, which no separator follows, is
    // converted too.
    for (size_t k = 0; k <= realPath.size(); ++k) {
        if (k < realPath.size() && !isSeparator(realPath[k])) continue;
        r += systemFileName(realPath.substr(start, k - start));
        if (k < realPath.size()) r += realPath[k];
        start = k + 1;
    }
    return r;
}

fs::path resolvePath(std::string_view name) {
    size_t pos = driveLength(name);
    const bool hasDrive = pos > 0;
    fs::path result;
    // "C:\tmp" has its separator at position 2, so it starts at the root and the components are
    // read from position 3.
    if (pos < name.size() && isSeparator(name[pos])) {
        result = "/";
        ++pos;
    } else {
        (void)hasDrive;  // "C:x" is relative like "x"
        result = fs::current_path();
    }
    std::vector<std::string> comps;
    std::string cur;
    for (; pos < name.size(); ++pos) {
        if (isSeparator(name[pos])) {
            // Empty components are dropped, so doubled or trailing separators make no difference.
            if (!cur.empty()) comps.push_back(cur);
            cur.clear();
        } else {
            cur += name[pos];
        }
    }
    if (!cur.empty()) comps.push_back(cur);
    for (const std::string& c : comps) {
        // These are appended as they are, without a lookup; the file system interprets them when
        // the path is used.
        if (c == "." || c == "..") {
            result /= c;
            continue;
        }
        // Each component is searched in the directory resolved so far, so the order from left to
        // right matters.
        result /= matchEntry(result, c);
    }
    return result;
}

std::string baseName(std::string_view name) {
    // A separator found later overrides the drive cut: "C:x.dbf" is cut at 2, "C:\dbf\x.dbf" at 7.
    size_t cut = driveLength(name);
    for (size_t k = 0; k < name.size(); ++k)
        if (isSeparator(name[k])) cut = k + 1;
    return std::string(name.substr(cut));
}

std::string extensionOf(std::string_view name) {
    const std::string base = baseName(name);
    const size_t dot = base.rfind('.');
    // A leading dot starts a name, not an extension, so ".cfg" has none. A name ending in a dot
    // has the extension ".", which keeps withDefaultExtension from appending one.
    if (dot == std::string::npos || dot == 0) return {};
    return base.substr(dot);
}

std::string stripExtension(std::string_view name) {
    const std::string ext = extensionOf(name);
    // The extension is the tail of the name, so cutting by length is enough: "dbf\x.dbf" keeps 9 -
    // 4 = 5 characters, "dbf\x".
    return std::string(name.substr(0, name.size() - ext.size()));
}

std::string withDefaultExtension(std::string_view name, std::string_view ext) {
    if (!extensionOf(name).empty()) return std::string(name);
    return std::string(name) + std::string(ext);
}

std::string withExtension(std::string_view name, std::string_view ext) {
    return stripExtension(name) + std::string(ext);
}

std::string currentDrive() { return "C"; }

std::string currentDirectory() {
    std::error_code ec;
    // On failure current_path(ec) returns an empty path, so the result is "", the same as for the
    // root.
    std::string r = systemComponents(fs::current_path(ec));
    if (!r.empty()) r.pop_back();
    return r;
}

std::string systemName(const fs::path& p) {
    const fs::path full = fs::absolute(p).lexically_normal();
    // "." and ".." are removed from the text alone, without following symbolic links.
    std::string r = systemComponents(full);
    if (!r.empty() && full.has_filename()) r.pop_back();  // a trailing separator stays where the path had one
    return currentDrive() + ":\\" + r;
}

}  // namespace pelorix
