// Memo write benchmark: a table with the fields C 10 and M gets N records
// through DBAPPEND and FIELDPUT, each with a memo value of 100 bytes, and is
// closed; against writing the identical table and memo file bytes with one
// buffered sequential stream each. Closing a table commits it to disk (hard
// commit), so the baseline flushes both of its files to disk as well.
// Prints the times and their ratio (target: at most 2) and checks that the
// files are byte-identical (apart from the date of last update of the table).
//
// Usage: memo_write_bench [--records N] [--reps N] [--dir DIR]
//   Defaults: 1000000 records, 5 rounds (the stream and the table layer in
//   turn; the medians printed, and the median of each round's own ratio), a
//   new directory under $TMPDIR (or /tmp), removed at the end.
#include "base/day_number.h"
#include "base/error.h"
#include "base/value.h"
#include "table/table_ops.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace pelorix;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kNameLen = 10, kMemoLen = 10;
// The leading 1 is the deletion flag byte that starts each DBF record.
constexpr uint32_t kRecordLength = 1 + kNameLen + kMemoLen;  // 21
// A 32-byte file header, one 32-byte descriptor for each of the two fields, then the 0x0D
// terminator and one zero byte.
constexpr uint32_t kHeaderLength = 32 + 2 * 32 + 2;          // 98
constexpr uint32_t kValueLen = 100;
// The 1024-byte memo header fills blocks 0 to 15, so values start at block 16. A value needs 8
// header bytes plus 100, which is 108 bytes or two blocks.
constexpr uint32_t kBlockSize = 64, kFirstBlock = 16, kBlocksPerValue = 2;  // (100 + 8) / 64 rounded up

// The modulo limits the number to 8 digits, so the longest name, "N99999999", has 9 characters and
// fits the 10-byte field. Names repeat after 100 million records.
std::string nameOf(int64_t i) { return "N" + std::to_string(i % 100000000); }

// The memo value of record i: 100 bytes.
void valueOf(int64_t i, char* out) {
    // snprintf needs room for its terminator, but only the 100 digits are copied: out is not
    // null-terminated.
    char buf[kValueLen + 1];
    std::snprintf(buf, sizeof buf, "%0100lld", static_cast<long long>(i));
    std::memcpy(out, buf, kValueLen);
}

// The memo file keeps its block numbers and lengths big-endian, while the table header is
// little-endian; hence the two helpers.
void putBE32(char* p, uint32_t v) {
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}
void putLE32(char* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<char>(v >> (8 * k));
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Call it only once the stream that wrote the file is closed: fsync sees what reached the kernel,
// not bytes still in a stream buffer.
void syncFile(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("fsync failed: " + p.string());
    ::close(fd);
}

// ---------------------------------------------------------------- the stream baseline

std::string tableHeader(int64_t n) {
    std::string h(kHeaderLength, '\0');
    const CalendarDate today = calendarFromDay(todayDay());
    h[0] = static_cast<char>(0xF5);  // standard table with an FPT memo file
    // Years are counted from 1900, so 2024 is stored as 124.
    h[1] = static_cast<char>(today.year - 1900);
    h[2] = static_cast<char>(today.month);
    h[3] = static_cast<char>(today.day);
    putLE32(&h[4], static_cast<uint32_t>(n));
    // Low byte first: 98 is stored as 62 00 in hex, and the record length 21 as 15 00.
    h[8] = static_cast<char>(kHeaderLength & 0xFF);
    h[9] = static_cast<char>(kHeaderLength >> 8);
    h[10] = static_cast<char>(kRecordLength & 0xFF);
    h[11] = static_cast<char>(kRecordLength >> 8);
    std::memcpy(&h[32], "NAME", 4);
    // Within a 32-byte descriptor the name starts at offset 0, the type is at 11 and the length at
    // 16. The bytes not set here, such as the decimals, stay zero from the fill.
    h[32 + 11] = 'C';
    h[32 + 16] = static_cast<char>(kNameLen);
    std::memcpy(&h[64], "NOTES", 5);
    h[64 + 11] = 'M';
    h[64 + 16] = static_cast<char>(kMemoLen);
    // The terminator follows the second descriptor, at 32 + 2 * 32 = 96; byte 97 stays zero.
    h[96] = 0x0D;
    return h;
}

std::string memoHeader(int64_t n) {
    std::string h(1024, '\0');
    // The next free block after n values: one value gives 18, a million give 2000016.
    putBE32(&h[0], static_cast<uint32_t>(kFirstBlock + kBlocksPerValue * n));
    putBE32(&h[4], kBlockSize);
    std::memcpy(&h[8], "Tessaro", 8);
    std::memcpy(&h[512], "FlexFile3\x03", 10);
    putLE32(&h[532], static_cast<uint32_t>(n));  // one free-space update per value
    return h;
}

double streamWrite(const fs::path& dbf, const fs::path& fpt, int64_t n) {
    const auto t0 = Clock::now();
    {
        // The inner scope closes both streams, and so empties their buffers, before syncFile runs
        // on the files.
        std::ofstream table(dbf, std::ios::binary | std::ios::trunc);
        std::ofstream memo(fpt, std::ios::binary | std::ios::trunc);
        const std::string th = tableHeader(n), mh = memoHeader(n);
        table.write(th.data(), static_cast<std::streamsize>(th.size()));
        memo.write(mh.data(), static_cast<std::streamsize>(mh.size()));
        char rec[kRecordLength];
        // Filled with zeros once and reused: only the 100 value bytes change per record, so the
        // last 20 bytes remain zero padding.
        char run[kBlocksPerValue * kBlockSize] = {};
        putBE32(run, 1);
        putBE32(run + 4, kValueLen);
        for (int64_t i = 0; i < n; ++i) {
            // Blanks serve three purposes: the flag of a record that is not deleted, the padding
            // after the name and the padding before the block number.
            std::memset(rec, ' ', sizeof rec);
            const std::string name = nameOf(i);
            std::memcpy(rec + 1, name.data(), name.size());
            // The memo field holds the value's starting block as right-aligned decimal text:
            // record 0 gets 16, record 1 gets 18. Subtracting the text's length from the record
            // end puts the last digit in the last byte.
            const std::string block = std::to_string(kFirstBlock + kBlocksPerValue * i);
            std::memcpy(rec + 1 + kNameLen + kMemoLen - block.size(), block.data(), block.size());
            table.write(rec, sizeof rec);
            valueOf(i, run + 8);
            memo.write(run, sizeof run);
        }
        if (!table || !memo) throw std::runtime_error("stream write failed");
    }
    // Both flushes count in the returned time, to match the commit that closing the table performs
    // on the other side.
    syncFile(dbf);
    syncFile(fpt);
    return seconds(t0);
}

// ---------------------------------------------------------------- the table layer

double tableWrite(const fs::path& dbf, int64_t n) {
    const List structure{Value(List{Value("NAME"), Value("C"), Value(static_cast<int>(kNameLen)), Value(0)}),
                         Value(List{Value("NOTES"), Value("M"), Value(static_cast<int>(kMemoLen)), Value(0)})};
    // Starts after the structure is built, so the time covers creating, opening, filling and
    // closing the table.
    const auto t0 = Clock::now();
    if (!DBCREATE(Value(dbf.string()), Value(structure), "DBFCDX")) throw std::runtime_error("DBCREATE failed");
    if (!DBUSEAREA(true, "DBFCDX", Value(dbf.string()), "BENCH")) throw std::runtime_error("DBUSEAREA failed");
    std::string value(kValueLen, '\0');
    for (int64_t i = 0; i < n; ++i) {
        DBAPPEND();
        FIELDPUT(1, Value(nameOf(i)));
        valueOf(i, value.data());
        // Field positions count from 1, so 2 is NOTES. The Value takes its own copy of the text,
        // which lets the buffer be overwritten for the next record.
        FIELDPUT(2, Value(value));
    }
    // Must stay before the clock is read, since closing is what commits the table to disk.
    DBCLOSEAREA();
    return seconds(t0);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Offset of the first difference, or -1; `skipDate` ignores bytes 1..3.
int64_t firstDifference(const std::string& a, const std::string& b, bool skipDate) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k)
        if (a[k] != b[k] && !(skipDate && k >= 1 && k <= 3)) return static_cast<int64_t>(k);
    // When one file is a prefix of the other, the difference lies where the shorter one ends:
    // sizes 98 and 119 give 98.
    return a.size() == b.size() ? -1 : static_cast<int64_t>(n);
}

}  // namespace

int main(int argc, char** argv) {
    int64_t n = 1000000;
    int reps = 5;
    fs::path dir;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--records" && k + 1 < argc) n = std::atoll(argv[++k]);
        else if (a == "--reps" && k + 1 < argc) reps = std::max(1, std::atoi(argv[++k]));
        else if (a == "--dir" && k + 1 < argc) dir = argv[++k];
        else {
            std::cerr << "usage: memo_write_bench [--records N] [--reps N] [--dir DIR]\n";
            return 2;
        }
    }
    bool ownDir = false;
    if (dir.empty()) {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = (fs::path(t && *t ? t : "/tmp") / "pelorix-memo-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = tmpl;
        ownDir = true;
    }
    const fs::path streamDbf = dir / "stream.dbf", streamFpt = dir / "stream.fpt";
    const fs::path tableDbf = dir / "table.dbf", tableFpt = dir / "table.fpt";
    int rc = 0;
    try {
        std::vector<double> streams, tables, ratios;
        for (int r = 0; r < reps; ++r) {
            streams.push_back(streamWrite(streamDbf, streamFpt, n));
            tables.push_back(tableWrite(tableDbf, n));
            ratios.push_back(tables.back() / streams.back());  // the pair saw the same machine
        }
        const double streamTime = median(streams), tableTime = median(tables);
        const int64_t dbfDiff = firstDifference(readAll(streamDbf), readAll(tableDbf), true);
        const int64_t fptDiff = firstDifference(readAll(streamFpt), readAll(tableFpt), false);
        const double ratio = tableTime / streamTime;
        std::printf("memo_write_bench: %lld records, memo values of %u bytes, medians of %d rounds\n",
                    static_cast<long long>(n), kValueLen, reps);
        std::printf("  streams (.dbf + .fpt, fsync): %.3f s\n", streamTime);
        std::printf("  DBAPPEND + FIELDPUT, close:   %.3f s\n", tableTime);
        std::printf("  ratio: %.2f (target <= 2.0): %s\n", ratio, ratio <= 2.0 ? "ok" : "MISSES TARGET");
        std::printf("  the same, round by round (median): %.2f\n", median(ratios));
        std::printf("  identical bytes: .dbf %s, .fpt %s\n", dbfDiff < 0 ? "yes" : "NO",
                    fptDiff < 0 ? "yes" : "NO");
        if (dbfDiff >= 0) std::printf("  .dbf differs first at byte %lld\n", static_cast<long long>(dbfDiff));
        if (fptDiff >= 0) std::printf("  .fpt differs first at byte %lld\n", static_cast<long long>(fptDiff));
        if (dbfDiff >= 0 || fptDiff >= 0) rc = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "memo_write_bench: %s\n", e.what());
        rc = 1;
    }
    if (ownDir) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return rc;
}
