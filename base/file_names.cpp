#include "base/file_names.h"

#include "base/value.h"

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

// The entry of `dir` whose name equals `comp` without regard to case.
std::string matchEntry(const fs::path& dir, const std::string& comp) {
    std::error_code ec;
    if (fs::exists(dir / comp, ec)) return comp;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
    if (ec) return comp;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string n = it->path().filename().string();
        if (equalNoCase(n, comp)) return n;
    }
    return comp;
}

}  // namespace

fs::path resolvePath(std::string_view name) {
    size_t pos = driveLength(name);
    const bool hasDrive = pos > 0;
    fs::path result;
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
            if (!cur.empty()) comps.push_back(cur);
            cur.clear();
        } else {
            cur += name[pos];
        }
    }
    if (!cur.empty()) comps.push_back(cur);
    for (const std::string& c : comps) {
        if (c == "." || c == "..") {
            result /= c;
            continue;
        }
        result /= matchEntry(result, c);
    }
    return result;
}

std::string baseName(std::string_view name) {
    size_t cut = driveLength(name);
    for (size_t k = 0; k < name.size(); ++k)
        if (isSeparator(name[k])) cut = k + 1;
    return std::string(name.substr(cut));
}

std::string extensionOf(std::string_view name) {
    const std::string base = baseName(name);
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return base.substr(dot);
}

std::string stripExtension(std::string_view name) {
    const std::string ext = extensionOf(name);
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
    const std::string cwd = fs::current_path(ec).string();
    std::string r;
    for (char c : cwd) r += (c == '/') ? '\\' : c;
    while (!r.empty() && r.front() == '\\') r.erase(r.begin());
    return r;
}

std::string systemName(const fs::path& p) {
    std::string r = currentDrive() + ":";
    const std::string s = fs::absolute(p).lexically_normal().string();
    for (char c : s) r += (c == '/') ? '\\' : c;
    return r;
}

}  // namespace pelorix
