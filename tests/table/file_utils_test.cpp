/*
 * Runs the copy, erase, search, listing and directory functions on real files and compares their
 * results with what the file system then holds. The fixture provides the directory that relative
 * names start from, and names are often given with backslashes or in another case than the stored
 * one. Copy errors go through an ErrorScript, which records each one and picks the answer; a
 * ScopedErrorHandler installs it for the length of a scope. Write failures come from ShortWrite,
 * which ScopedSysCalls puts in place of the system calls around the copy alone, so that the checks
 * afterwards run without it.
 */
#include "table/file_utils.h"

#include "base/day_number.h"
#include "base/error.h"
#include "base/file_names.h"
#include "table/os_file.h"
#include "table_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pelorix {
namespace {

using pelorix::tabletest::readFile;
using pelorix::tabletest::writeFile;

// The output of mt19937 for a given seed is fixed by the C++ standard, so a failing test meets the
// same bytes on the next run.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// struct tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. With
// tm_isdst at -1, mktime works out for itself whether daylight saving time applies; a fixed 0
// could shift summer dates by an hour.
time_t localTime(int year, int month, int day, int h, int m, int s) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return mktime(&t);
}

// utimensat takes the access time first and the modification time second. The ASSERT macros return
// from the function they are in, so this helper has to be void, and a failure here does not end
// the calling test.
void setTimes(const fs::path& p, time_t atime, time_t mtime) {
    const struct timespec ts[2] = {{atime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

// Each test works in its own fresh directory, which is also the current one.
class FileUtils : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in the string itself, so tmpl must be writable and holds
    // the real name afterwards. Some tests compare dir_ with fs::current_path(), which reports a
    // path without symbolic links; the temporary directory must therefore be reached without any.
    void SetUp() override {
        old_ = fs::current_path();
        std::string tmpl = (fs::temp_directory_path() / "pelorix_fu_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Goes back first, so that the process does not stay in a directory that is being removed.
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::current_path(old_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A folder like the export's: tables and memo files with names as the
    // table layer stores them, plus things that are not ordinary files.
    void makeExportFolder() {
        fs::create_directory(dir_ / "dbf");
        writeFile(dir_ / "dbf" / "TEMP.dbf", "table");
        writeFile(dir_ / "dbf" / "TEMP.fpt", "memo");
        writeFile(dir_ / "dbf" / "Other.DBF", "other table");
        writeFile(dir_ / "dbf" / "README", "no extension");
        writeFile(dir_ / "dbf" / "x.dbf.bak", "backup");
        writeFile(dir_ / "dbf" / ".hidden.dbf", "hidden");
        // The directory and the pipe have names that match *.dbf, so a search that looked at names
        // alone would wrongly report them as files.
        fs::create_directory(dir_ / "dbf" / "Sub.dbf");
        ASSERT_EQ(::mkfifo((dir_ / "dbf" / "pipe.dbf").c_str(), 0644), 0);
    }
    fs::path old_, dir_;
};

// Records every raised error and answers from a script (the last answer repeats).
struct ErrorScript {
    // Needs at least one entry: with none, the index worked out in the handler would wrap below
    // zero.
    std::vector<ErrorAnswer> answers;
    std::vector<ErrorRecord> seen;
    // Runs after the error is recorded and before the answer goes back, so a test can remove the
    // cause just ahead of a Retry.
    std::function<void()> onRaise;
    // The returned function keeps a pointer to this object. The script must outlive the handler
    // guard, which is why the tests declare it first.
    ErrorHandler handler() {
        return [this](const ErrorRecord& r) {
            seen.push_back(r);
            if (onRaise) onRaise();
            // With one answer, the third error gives min(3, 1) - 1 = 0, the same answer again.
            // With two answers, the first error takes index 0 and later ones index 1.
            const size_t k = std::min(seen.size(), answers.size()) - 1;
            return answers[k];
        };
    }
};

// ---------------------------------------------------------------- __COPYFILE

TEST_F(FileUtils, CopyReplacesContentsAndCarriesTimesAndPermissions) {
    // Three full chunks and five more bytes make the copy loop run several times and end on a
    // short piece.
    const std::string bytes = randomBytes(3 * kCopyChunkSize + 5, 1);
    writeFile(dir_ / "src.bin", bytes);
    ASSERT_EQ(::chmod((dir_ / "src.bin").c_str(), 0640), 0);
    const time_t atime = localTime(2001, 2, 3, 4, 5, 6);
    const time_t mtime = localTime(2002, 3, 4, 5, 6, 7);
    setTimes(dir_ / "src.bin", atime, mtime);
    // The old destination is almost two chunks longer than the source, so contents that were
    // overwritten but not cut would leave a tail behind.
    writeFile(dir_ / "dst.bin", std::string(5 * kCopyChunkSize, 'x'));  // longer than the source

    // Nil is the answer of a copy that worked; a failed one that was answered with Default gives
    // false. The upper-case name must find src.bin.
    EXPECT_TRUE(__COPYFILE(Value("SRC.BIN"), Value("dst.bin")).isNil());

    struct stat st {};  // before reading the copy, which moves its access time
    ASSERT_EQ(::stat((dir_ / "dst.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, mtime);
    EXPECT_EQ(st.st_atim.tv_sec, atime);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(dir_ / "dst.bin"), bytes);
}

TEST_F(FileUtils, CopyIsExactAtEveryChunkBoundary) {
    // Sizes just below, at and just above one chunk catch a last piece that is lost or written
    // twice. Size 0 must still create an empty file.
    for (size_t size : {size_t{0}, size_t{1}, kCopyChunkSize - 1, kCopyChunkSize, kCopyChunkSize + 1,
                        2 * kCopyChunkSize + 17}) {
        SCOPED_TRACE(size);
        const std::string bytes = randomBytes(size, static_cast<unsigned>(size));
        writeFile(dir_ / "in.bin", bytes);
        EXPECT_TRUE(__COPYFILE(Value("in.bin"), Value("out.bin")).isNil());
        ASSERT_TRUE(fs::exists(dir_ / "out.bin"));
        EXPECT_EQ(readFile(dir_ / "out.bin"), bytes);
    }
}

TEST_F(FileUtils, CopyDoesNotCarrySpecialModeBits) {
    writeFile(dir_ / "src.bin", "x");
    // 04755 is 0755 with the set-user-ID bit. The copy is to keep the ordinary permissions and
    // drop that bit.
    ASSERT_EQ(::chmod((dir_ / "src.bin").c_str(), 04755), 0);
    EXPECT_TRUE(__COPYFILE(Value("src.bin"), Value("dst.bin")).isNil());
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "dst.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(FileUtils, CopyOpenAndCreateFailuresAreReportedAndDefaultToFalse) {
    fs::create_directory(dir_ / "adir");
    writeFile(dir_ / "src.bin", "data");
    struct Case {
        const char* source;
        const char* destination;
        int genCode;
        const char* description;
        std::string operation;
        int osCode;
    };
    // A missing file gives the system code 2 and a missing directory on the way gives 3. The
    // operation repeats the name just as the caller wrote it, backslashes and case included.
    const Case cases[] = {
        {"missing.bin", "dst.bin", 21, "Open error", "missing.bin", 2},
        {"nodir\\src.bin", "dst.bin", 21, "Open error", "nodir\\src.bin", 3},
        // A directory is not a regular file, whichever side it is on.
        {"adir", "dst.bin", 21, "Open error", "adir", os::kNotRegularFile},
        {"src.bin", "nodir\\dst.bin", 20, "Create error", "nodir\\dst.bin", 3},
        {"src.bin", "adir", 20, "Create error", "adir", os::kNotRegularFile},
        // Onto itself: the source is open, so the destination cannot be
        // taken exclusively and is not cut.
        {"src.bin", "SRC.BIN", 20, "Create error", "SRC.BIN", os::kSharingViolation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.destination);
        // A new script for each case keeps the error count at one. A second error would mean that
        // the copy went on after its open or create had failed.
        ErrorScript script{{ErrorAnswer::Default}};
        ScopedErrorHandler guard(script.handler());
        const Value r = __COPYFILE(Value(c.source), Value(c.destination));
        ASSERT_TRUE(r.isLogical());
        EXPECT_FALSE(r.logical());
        ASSERT_EQ(script.seen.size(), 1u);
        const ErrorRecord& rec = script.seen[0];
        EXPECT_EQ(rec.subsystem, "BASE");
        EXPECT_EQ(rec.genCode, c.genCode);
        EXPECT_EQ(rec.description, c.description);
        EXPECT_EQ(rec.subCode, 2012);
        EXPECT_EQ(rec.operation, c.operation);
        EXPECT_EQ(rec.osCode, c.osCode);
        EXPECT_TRUE(rec.canRetry);
        EXPECT_TRUE(rec.canDefault);
        EXPECT_FALSE(fs::exists(dir_ / "dst.bin"));
    }
    // Checked after the loop because the last case copies the file onto itself, and opening the
    // destination must not have emptied it.
    EXPECT_EQ(readFile(dir_ / "src.bin"), "data");
}

TEST_F(FileUtils, CopyRetryOpensTheSourceAgain) {
    // Retry is the last answer and therefore repeats for as long as the open fails. The test ends
    // because onRaise writes the missing file during the first error.
    ErrorScript script{{ErrorAnswer::Retry}};
    script.onRaise = [this] { writeFile(dir_ / "late.bin", "arrived"); };
    ScopedErrorHandler guard(script.handler());
    EXPECT_TRUE(__COPYFILE(Value("late.bin"), Value("dst.bin")).isNil());
    EXPECT_EQ(script.seen.size(), 1u);
    EXPECT_EQ(readFile(dir_ / "dst.bin"), "arrived");
}

TEST_F(FileUtils, CopyRetryCreatesTheDestinationAgain) {
    writeFile(dir_ / "src.bin", "payload");
    ErrorScript script{{ErrorAnswer::Retry}};
    // The directory appears while the create error is being handled, so the second attempt
    // succeeds. The source was already found and raises no error of its own.
    script.onRaise = [this] { fs::create_directory(dir_ / "later"); };
    ScopedErrorHandler guard(script.handler());
    EXPECT_TRUE(__COPYFILE(Value("src.bin"), Value("later\\dst.bin")).isNil());
    EXPECT_EQ(script.seen.size(), 1u);
    EXPECT_EQ(readFile(dir_ / "later" / "dst.bin"), "payload");
}

TEST_F(FileUtils, CopyArgumentsMustBeText) {
    writeFile(dir_ / "src.bin", "x");
    // The wrong argument is first the source, then the destination, then both; each time one
    // argument error must be raised before any file is made.
    const std::pair<Value, Value> cases[] = {{Value(1), Value("dst.bin")},
                                             {Value("src.bin"), Value()},
                                             {Value(true), Value(List{})}};
    for (const auto& [a, b] : cases) {
        ErrorScript script{{ErrorAnswer::Default}};  // not allowed: the error unwinds
        ScopedErrorHandler guard(script.handler());
        try {
            __COPYFILE(a, b);
            // Reached if the call returns, so a missing exception is reported and does not pass
            // unnoticed.
            ADD_FAILURE() << "no error raised";
        } catch (const ErrorBreak& e) {
            EXPECT_EQ(e.record().subsystem, "BASE");
            EXPECT_EQ(e.record().genCode, 1);
            EXPECT_EQ(e.record().description, "Argument error");
            EXPECT_EQ(e.record().subCode, 2010);
            EXPECT_EQ(e.record().operation, "__COPYFILE");
        }
        EXPECT_FALSE(fs::exists(dir_ / "dst.bin"));
    }
}

// Writes only half of the n-th write call, as a full disk would.
class ShortWrite : public os::SysCalls {
public:
    // Calls are counted from 1, and repeated writes count as well. With which = 2, the second
    // chunk falls short, its retry is call 3 and goes through whole.
    explicit ShortWrite(int which) : which_(which) {}
    long long pwrite(int fd, const void* buf, size_t n, uint64_t off) override {
        // Half of the bytes really reach the file and the smaller count is returned, so the caller
        // has to compare that count with what it asked for.
        if (++calls_ == which_) return SysCalls::pwrite(fd, buf, n / 2, off);
        return SysCalls::pwrite(fd, buf, n, off);
    }

private:
    int which_;
    int calls_ = 0;
};

// Installs other system calls and puts the previous ones back when the scope ends, even if an
// exception leaves it. It cannot be copied, because a second object would restore them a second
// time. The object passed in stays the caller's and must live longer than this one.
class ScopedSysCalls {
public:
    explicit ScopedSysCalls(os::SysCalls* c) : prev_(os::setSysCalls(c)) {}
    ~ScopedSysCalls() { os::setSysCalls(prev_); }
    ScopedSysCalls(const ScopedSysCalls&) = delete;
    ScopedSysCalls& operator=(const ScopedSysCalls&) = delete;

private:
    os::SysCalls* prev_;
};

TEST_F(FileUtils, CopyShortWriteRetryWritesTheChunkAgain) {
    const std::string bytes = randomBytes(3 * kCopyChunkSize, 7);
    writeFile(dir_ / "src.bin", bytes);
    ErrorScript script{{ErrorAnswer::Retry}};
    ScopedErrorHandler guard(script.handler());
    ShortWrite calls(2);
    // Declared outside the block so that the result survives it, while the replaced system calls
    // are gone before the files are read back.
    Value r;
    {
        ScopedSysCalls use(&calls);
        r = __COPYFILE(Value("src.bin"), Value("dst.bin"));
    }
    EXPECT_TRUE(r.isNil());
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_EQ(script.seen[0].genCode, 24);
    EXPECT_EQ(script.seen[0].description, "Write error");
    EXPECT_EQ(script.seen[0].subCode, 2016);
    EXPECT_EQ(script.seen[0].operation, "dst.bin");
    EXPECT_EQ(script.seen[0].osCode, 39);  // disk full
    // Equal contents show that the retry began at the start of the failed chunk. Appending it
    // after the half already written would shift the rest.
    EXPECT_EQ(readFile(dir_ / "dst.bin"), bytes);
}

// Default skips the chunk that failed, and the copy goes on to the end but answers false. The one
// recorded error shows that the third chunk caused no further trouble.
TEST_F(FileUtils, CopyShortWriteDefaultGoesOnAndFails) {
    const std::string bytes = randomBytes(3 * kCopyChunkSize, 8);
    writeFile(dir_ / "src.bin", bytes);
    ErrorScript script{{ErrorAnswer::Default}};
    ScopedErrorHandler guard(script.handler());
    ShortWrite calls(2);
    Value r;
    {
        ScopedSysCalls use(&calls);
        r = __COPYFILE(Value("src.bin"), Value("dst.bin"));
    }
    ASSERT_TRUE(r.isLogical());
    EXPECT_FALSE(r.logical());
    EXPECT_EQ(script.seen.size(), 1u);
    // The chunks after the failed one are still written at their places.
    const std::string copy = readFile(dir_ / "dst.bin");
    // The third chunk is written at its own offset, 2 * kCopyChunkSize, so the file still gets its
    // full length. The middle chunk is left out of the comparison because just its first half was
    // written.
    ASSERT_EQ(copy.size(), bytes.size());
    EXPECT_EQ(copy.substr(0, kCopyChunkSize), bytes.substr(0, kCopyChunkSize));
    EXPECT_EQ(copy.substr(2 * kCopyChunkSize), bytes.substr(2 * kCopyChunkSize));
}

// -------------------------------------------------------------------- FERASE

TEST_F(FileUtils, EraseDeletesFilesOnly) {
    makeExportFolder();
    struct Case {
        Value name;
        int result;
        fs::path gone;  // removed by the call, when it succeeds
    };
    // The order counts: the first case removes TEMP.fpt, so that the second one meets a file that
    // is already gone. The empty paths mark cases where nothing may disappear.
    const Case cases[] = {
        {Value("dbf\\TEMP.FPT"), 0, dir_ / "dbf" / "TEMP.fpt"},
        {Value("dbf\\TEMP.FPT"), -1, {}},  // already gone: a failure, no error
        {Value("dbf"), -1, {}},
        {Value("dbf\\*.dbf"), -1, {}},  // no wildcards
        {Value(""), -1, {}},
        {Value(5), -1, {}},
        {Value(), -1, {}},
    };
    // Erasing reports failure by its result alone. Should an error be raised after all, Break
    // would not let the call carry on, and the check on seen expects none.
    ErrorScript script{{ErrorAnswer::Break}};
    ScopedErrorHandler guard(script.handler());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.isText() ? c.name.text() : std::string("non-text"));
        EXPECT_EQ(FERASE(c.name), c.result);
        if (!c.gone.empty()) {
            EXPECT_FALSE(fs::exists(c.gone));
        }
    }
    EXPECT_TRUE(script.seen.empty());
    EXPECT_TRUE(fs::is_directory(dir_ / "dbf"));
    EXPECT_TRUE(fs::exists(dir_ / "dbf" / "TEMP.dbf"));
}

TEST_F(FileUtils, EraseRefusesAFileAWorkAreaHoldsOpen) {
    writeFile(dir_ / "T.dbf", "x");
    int err = 0;
    {
        // The file is open just for reading and shared, and that is enough to block the erase. The
        // end of the block closes it, after which the same call succeeds.
        os::File open = os::File::open(dir_ / "T.dbf", os::Access::ReadOnly, os::Share::Shared, err);
        ASSERT_TRUE(open.valid());
        EXPECT_EQ(FERASE(Value("t.dbf")), -1);
        EXPECT_TRUE(fs::exists(dir_ / "T.dbf"));
    }
    EXPECT_EQ(FERASE(Value("t.dbf")), 0);
    EXPECT_FALSE(fs::exists(dir_ / "T.dbf"));
}

// ---------------------------------------------------------------------- FILE

TEST_F(FileUtils, FileFindsFilesByNameOrPattern) {
    makeExportFolder();
    writeFile(dir_ / "Top.txt", "in the working directory");
    // Names without wildcards and patterns follow the same rule: they match without regard to case
    // and count ordinary files, not directories or pipes. A match on the name alone is not enough,
    // as "dbf\\Sub*" shows.
    const std::pair<const char*, bool> cases[] = {
        {"dbf\\TEMP.FPT", true},  // created as TEMP.fpt
        {"DBF/temp.dbf", true},
        {"top.TXT", true},        // no directory: the working directory
        {"dbf\\TEMP", false},     // no extension is added
        {"dbf\\missing.dbf", false},
        {"nodir\\TEMP.dbf", false},
        {"dbf", false},           // a directory
        {"dbf\\Sub.dbf", false},
        {"dbf\\pipe.dbf", false},  // not a file either
        {"dbf\\", false},
        {"", false},
        {"dbf\\*.fpt", true},
        {"dbf\\T?MP.dbf", true},
        {"dbf\\TE?.dbf", false},  // "?" is exactly one character
        {"dbf\\*.cdx", false},
        {"dbf\\Sub*", false},     // only a directory matches
        {"dbf\\*.*", true},
        {"dbf\\READ*.*", true},   // "*.*" also matches a name without a dot
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FILE(name), expected);
    }
}

// ----------------------------------------------------------------- DIRECTORY

std::vector<std::string> names(const List& entries) {
    std::vector<std::string> out;
    for (const Value& e : entries) out.emplace_back(e.list().at(0).text());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(FileUtils, DirectorySelectsByPatternAndAttributes) {
    makeExportFolder();
    using Names = std::vector<std::string>;
    struct Case {
        const char* pattern;
        const char* attributes;
        Names expected;
    };
    // Attribute letters add to the ordinary files and do not replace them: H adds names that begin
    // with a dot, D directories and S the pipe, in either case. V changes nothing here. An empty
    // pattern after the separator lists the same files as "*.*".
    const Case cases[] = {
        {"dbf\\*.dbf", "", {"Other.DBF", "TEMP.dbf"}},
        {"DBF\\*.DBF", "", {"Other.DBF", "TEMP.dbf"}},
        {"dbf\\*.*", "", {"Other.DBF", "README", "TEMP.dbf", "TEMP.fpt", "x.dbf.bak"}},
        {"dbf\\", "", {"Other.DBF", "README", "TEMP.dbf", "TEMP.fpt", "x.dbf.bak"}},
        {"dbf/", "", {"Other.DBF", "README", "TEMP.dbf", "TEMP.fpt", "x.dbf.bak"}},
        {"dbf\\temp.*", "", {"TEMP.dbf", "TEMP.fpt"}},
        {"dbf\\*", "", {"Other.DBF", "README", "TEMP.dbf", "TEMP.fpt", "x.dbf.bak"}},
        {"dbf\\?????.dbf", "", {"Other.DBF"}},
        {"dbf\\temp.dbf", "", {"TEMP.dbf"}},
        {"dbf\\*.dbf", "h", {".hidden.dbf", "Other.DBF", "TEMP.dbf"}},
        {"dbf\\*.dbf", "D", {"Other.DBF", "Sub.dbf", "TEMP.dbf"}},
        {"dbf\\*.dbf", "s", {"Other.DBF", "TEMP.dbf", "pipe.dbf"}},
        {"dbf\\*.dbf", "V", {"Other.DBF", "TEMP.dbf"}},
        {"dbf\\*.dbf", "HSD", {".hidden.dbf", "Other.DBF", "Sub.dbf", "TEMP.dbf", "pipe.dbf"}},
        {"dbf\\*.cdx", "", {}},
        {"nodir\\*.*", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.attributes);
        EXPECT_EQ(names(DIRECTORY(c.pattern, c.attributes)), c.expected);
    }
}

TEST_F(FileUtils, DirectoryListsSystemNamesThatFindTheirFilesAgain) {
    fs::create_directory(dir_ / "dbf");
    writeFile(dir_ / "dbf" / "tabel\xC3\xA3o.dbf", "utf-8 name");   // tabelão, as written now
    writeFile(dir_ / "dbf" / "velh\xE3.dbf", "code page name");     // as an older version wrote it
    writeFile(dir_ / "dbf" / "\xE6\x97\xA5.dbf", "outside the code page");
    writeFile(dir_ / "dbf" / "itens.dbf", "ascii");
    using Names = std::vector<std::string>;
    // The name stored as UTF-8 is listed with the single byte E3 for its accented letter, and the
    // name already stored with that byte is listed unchanged. The third one has no form in the
    // code page and keeps its raw UTF-8 bytes.
    const Names all{"itens.dbf", "tabel\xE3o.dbf", "velh\xE3.dbf", "\xE6\x97\xA5.dbf"};
    EXPECT_EQ(names(DIRECTORY("dbf\\*.dbf")), all);
    // One character of the code page is one "?" of a pattern.
    EXPECT_EQ(names(DIRECTORY("dbf\\tabel?o.dbf")), (Names{"tabel\xE3o.dbf"}));
    EXPECT_EQ(names(DIRECTORY("dbf\\velh?.dbf")), (Names{"velh\xE3.dbf"}));
    // Each listed name goes straight back into FILE, since a listing is of use to callers if its
    // names open the same files again.
    for (const std::string& n : all) EXPECT_TRUE(FILE("dbf\\" + n)) << n;
    // The contents tell the two accented files apart, so a name that led to the wrong one would be
    // noticed.
    EXPECT_EQ(readFile(resolvePath("dbf\\tabel\xE3o.dbf")), "utf-8 name");
    EXPECT_EQ(readFile(resolvePath("dbf\\velh\xE3.dbf")), "code page name");
}

TEST_F(FileUtils, DirectoryWithoutPatternListsTheWorkingDirectory) {
    writeFile(dir_ / "a.dbf", "1");
    writeFile(dir_ / "NOEXT", "2");
    fs::create_directory(dir_ / "dbf");
    // The directory dbf is left out, because no D attribute was given.
    EXPECT_EQ(names(DIRECTORY()), (std::vector<std::string>{"NOEXT", "a.dbf"}));
}

TEST_F(FileUtils, DirectoryEntriesDescribeEachFile) {
    fs::create_directory(dir_ / "d");
    writeFile(dir_ / "d" / "Data.DBF", std::string(1234, 'x'));
    writeFile(dir_ / "d" / "ro.txt", "abc");
    writeFile(dir_ / "d" / ".cfg", "");
    fs::create_directory(dir_ / "d" / "Inner");
    ASSERT_EQ(::chmod((dir_ / "d" / "ro.txt").c_str(), 0444), 0);
    const time_t when = localTime(2024, 3, 5, 13, 14, 15);
    // Set last, because creating and writing the files changes their times. The directory gets the
    // same time, so one expected date and time serves for the four entries.
    for (const char* n : {"Data.DBF", "ro.txt", ".cfg", "Inner"}) setTimes(dir_ / "d" / n, when, when);
    const Date day{dayFromCalendar(2024, 3, 5)};

    struct Expected {
        std::string name;
        int64_t size;
        std::string attributes;
    };
    // The read-only file shows R, the dot name H, and files A; the directory shows D alone and
    // size 0. The rows are in byte order of the names, to match the sort below.
    const Expected expected[] = {
        {".cfg", 0, "HA"}, {"Data.DBF", 1234, "A"}, {"Inner", 0, "D"}, {"ro.txt", 3, "RA"}};
    List entries = DIRECTORY("d\\*.*", "HD");
    ASSERT_EQ(entries.size(), std::size(expected));
    std::sort(entries.begin(), entries.end(),
              [](const Value& a, const Value& b) { return a.list()[0].text() < b.list()[0].text(); });
    for (size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE(expected[k].name);
        const List& e = entries[k].list();
        // An entry is name, size, date, time and attributes. Date and time are in local time, as
        // is the value made by localTime, so the test holds in any time zone.
        ASSERT_EQ(e.size(), 5u);
        EXPECT_EQ(e[0], Value(expected[k].name));
        ASSERT_TRUE(e[1].isNumber());
        EXPECT_EQ(e[1].toInt(), expected[k].size);
        ASSERT_TRUE(e[2].isDate());
        EXPECT_EQ(e[2].date().day, day.day);
        EXPECT_EQ(e[3], Value("13:14:15"));
        EXPECT_EQ(e[4], Value(expected[k].attributes));
    }
}

// --------------------------------------------------- directories and drives

TEST_F(FileUtils, MakeDirCreatesOneLevel) {
    EXPECT_EQ(MAKEDIR(Value("New")), 0);
    EXPECT_TRUE(fs::is_directory(dir_ / "New"));
    writeFile(dir_ / "New" / "keep.txt", "kept");
    writeFile(dir_ / "plain.txt", "a file");

    // 183 means that the name is taken, by a directory or by a file, and 3 that the path leading
    // to it does not exist or is empty. An argument that is no text gives -1.
    const std::pair<Value, int> cases[] = {
        {Value("new"), 183},            // exists (found without regard to case)
        {Value("NEW\\"), 183},
        {Value("plain.txt"), 183},      // a file of that name exists
        {Value("missing\\child"), 3},   // one level only
        {Value(""), 3},
        {Value(12), -1},
        {Value(), -1},
    };
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name.isText() ? name.text() : std::string("non-text"));
        EXPECT_EQ(MAKEDIR(name), code);
    }
    // The failed calls must not have replaced the directory or its contents, nor created the
    // missing parent.
    EXPECT_EQ(readFile(dir_ / "New" / "keep.txt"), "kept");
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    EXPECT_EQ(MAKEDIR(Value("New\\Child")), 0);
    EXPECT_TRUE(fs::is_directory(dir_ / "New" / "Child"));
}

// Both long paths really exist, so the answer false for the longer one comes from its length and
// not from a missing directory.
TEST_F(FileUtils, IsDirectoryIgnoresTrailingSeparatorsAndLimitsTheLength) {
    fs::create_directory(dir_ / "dbf");
    writeFile(dir_ / "dbf" / "TEMP.dbf", "x");
    // Two nested directories whose names come to exactly 263 and 264 characters.
    const std::string a(200, 'a');
    // 200 + 1 + 62 = 263 characters, the longest name accepted; one more letter makes 264. The
    // path is split in two because a single Linux file name usually ends at 255 bytes.
    const std::string at263 = a + "\\" + std::string(62, 'b');
    const std::string at264 = a + "\\" + std::string(63, 'c');
    fs::create_directories(dir_ / a / std::string(62, 'b'));
    fs::create_directories(dir_ / a / std::string(63, 'c'));
    ASSERT_EQ(at263.size(), 263u);

    // With a backslash added, the 263-character name is 264 long and is still found, so trailing
    // separators are removed before the length is checked. A colon at the end counts as one of
    // them, and a name of separators alone is no directory.
    const std::pair<std::string, bool> cases[] = {
        {"dbf", true},       {"dbf\\", true},          {"DBF/", true},     {"dbf:", true},
        {"dbf\\\\", true},   {"dbf\\TEMP.dbf", false}, {"missing", false}, {"", false},
        {"\\", false},       {at263, true},            {at263 + "\\", true},
        {at264, false},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ISDIRECTORY(name), expected);
    }
}

TEST_F(FileUtils, DirChangeAndCurrentDirectory) {
    fs::create_directory(dir_ / "Dbf");
    writeFile(dir_ / "Dbf" / "TEMP.dbf", "x");
    EXPECT_EQ(CURDRIVE().size(), 1u);
    // CURDIR leaves out the drive and the leading backslash, so both are put in front to get a
    // full path that resolvePath can turn back into the real one.
    EXPECT_EQ(resolvePath(CURDRIVE() + ":\\" + CURDIR()), dir_);

    EXPECT_EQ(DIRCHANGE(Value("dbf")), 0);
    EXPECT_EQ(fs::current_path(), dir_ / "Dbf");
    const std::string cur = CURDIR();
    EXPECT_FALSE(cur.empty());
    EXPECT_NE(cur.front(), '\\');
    EXPECT_NE(cur.back(), '\\');
    // The directory was asked for as "dbf", but the current directory is reported with the case it
    // has on disk.
    EXPECT_EQ(cur.substr(cur.size() - 4), "\\Dbf");
    EXPECT_EQ(resolvePath(CURDRIVE() + ":\\" + CURDIR()), dir_ / "Dbf");
    EXPECT_EQ(CURDIR("D"), cur);  // every drive letter stands for the one root

    // A last part that does not exist gives 2, while a path that runs into a file, ends at one or
    // is empty gives 3. Values that are no text give -1.
    const std::pair<Value, int> failures[] = {
        {Value("missing"), 2}, {Value("TEMP.dbf\\x"), 3}, {Value("TEMP.dbf"), 3}, {Value(""), 3},
        {Value(7), -1},        {Value(), -1}};
    for (const auto& [name, code] : failures) {
        SCOPED_TRACE(name.isText() ? name.text() : std::string("non-text"));
        EXPECT_EQ(DIRCHANGE(name), code);
        // Checked after each failure, because a refused change must leave the process where it
        // was.
        EXPECT_EQ(fs::current_path(), dir_ / "Dbf");
    }

    EXPECT_EQ(DIRCHANGE(Value("..")), 0);
    EXPECT_EQ(fs::current_path(), dir_);
    // The drive letter stands for the root, which leaves nothing for CURDIR to report. TearDown
    // still finds its way back, since old_ is a full path.
    EXPECT_EQ(DIRCHANGE(Value("C:\\")), 0);
    EXPECT_EQ(CURDIR(), "");
}

}  // namespace
}  // namespace pelorix
