// Replacing a table pair under faults: renames that fail, or that end the
// process, at a chosen step, and what a table's name holds afterwards.
// Shared by the tests of replaceTablePair and of its callers.
#pragma once

#include "base/file_names.h"
#include "table/os_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

namespace pelorix::tabletest {

// Thrown where the process ends in the middle of a replacement.
struct ProcessEnded {};

enum class Fault {
    FailOnce,      // the step fails; the steps after it (putting back) succeed
    FailFromThen,  // the step and every later one fail, putting back too
    EndProcess,    // the process ends just before the step
};

inline const char* faultName(Fault f) {
    switch (f) {
        case Fault::FailOnce: return "fails once";
        case Fault::FailFromThen: return "fails from then on";
        case Fault::EndProcess: return "ends the process";
    }
    return "?";
}

// The reason a replacement reports for an injected failure.
inline constexpr int kInjectedErrno = EXDEV;
inline std::string injectedReason() { return std::error_code(kInjectedErrno, std::system_category()).message(); }

// Installed for its lifetime: counts the renames of the table layer and makes
// rename number `at` (1-based; 0: none) fail or end the process.
class RenameFaults : public os::SysCalls {
public:
    RenameFaults(int at, Fault fault) : at_(at), fault_(fault), previous_(os::setSysCalls(this)) {}
    ~RenameFaults() override { os::setSysCalls(previous_); }
    RenameFaults(const RenameFaults&) = delete;
    RenameFaults& operator=(const RenameFaults&) = delete;

    int rename(const char* from, const char* to) override {
        ++count;
        if (count == at_ && fault_ == Fault::EndProcess) throw ProcessEnded{};
        if (at_ > 0 && (count == at_ || (fault_ == Fault::FailFromThen && count > at_))) return kInjectedErrno;
        return SysCalls::rename(from, to);
    }
    int count = 0;

private:
    int at_;
    Fault fault_;
    os::SysCalls* previous_;
};

// The files of one table, each when it exists: its ".dbf" and its ".fpt".
struct Pair {
    std::optional<std::string> dbf, fpt;
};

inline std::optional<std::string> fileBytes(const std::string& systemName) {
    const std::filesystem::path p = resolvePath(systemName);
    if (!std::filesystem::is_regular_file(p)) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Pair pairAt(const std::string& base) { return {fileBytes(base + ".dbf"), fileBytes(base + ".fpt")}; }

inline void putFile(const std::string& systemName, const std::optional<std::string>& bytes) {
    const std::filesystem::path p = resolvePath(systemName);
    std::filesystem::remove(p);
    if (bytes) std::ofstream(p, std::ios::binary) << *bytes;
}

inline void putPair(const std::string& base, const Pair& p) {
    putFile(base + ".dbf", p.dbf);
    putFile(base + ".fpt", p.fpt);
}

// Two table files alike but for the date of last update (bytes 1 to 3): a
// table written again for a comparison may be of another day.
inline bool sameTable(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b || a->size() != b->size()) return a == b;
    return a->size() < 4 ? *a == *b : a->compare(0, 1, *b, 0, 1) == 0 && a->compare(4, a->npos, *b, 4) == 0;
}

// What a table's name holds, against the pair before and after a replacement.
enum class Holds { OldPair, NewPair, NoTable, Mismatched };

inline std::ostream& operator<<(std::ostream& os, Holds h) {
    const char* names[] = {"the old pair", "the new pair", "no table", "a mismatched pair"};
    return os << names[static_cast<int>(h)];
}

// A memo file without its table is no table: nothing reads it.
inline Holds holds(const Pair& now, const Pair& oldPair, const Pair& newPair) {
    if (!now.dbf) return Holds::NoTable;
    if (sameTable(now.dbf, oldPair.dbf) && now.fpt == oldPair.fpt) return Holds::OldPair;
    if (sameTable(now.dbf, newPair.dbf) && now.fpt == newPair.fpt) return Holds::NewPair;
    return Holds::Mismatched;
}

}  // namespace pelorix::tabletest
