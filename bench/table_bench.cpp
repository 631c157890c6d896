// Table layer benchmark: creating a table of N records (fields C 40, N 10,
// N 12.2, D 8, L 1) through DBAPPEND and FIELDPUT and closing it, against
// writing the same file bytes with one buffered sequential stream; reading
// every field of every record back through FIELDGET, against reading the
// file sequentially. Prints the times and their ratios (target: at most 2).
//
// The stream baseline builds the table file bytes itself, from the file
// layout, and the benchmark checks that both files are byte-identical apart
// from the date of last update in the header. Closing a table flushes it to
// disk (hard commit), so the baseline also flushes its file to disk.
//
// Usage: table_bench [--records N] [--reps N] [--dir DIR] [--only write|read]
//   Defaults: 1000000 records, 5 rounds (each contender in turn; medians
//   printed, and the median of each round's own ratio), a new directory under $TMPDIR
//   (or /tmp), removed at the end. --only runs just the table layer's side of
//   one phase (for a profiler; read needs the file of a write, so it writes
//   first without timing).
#include "base/day_number.h"
#include "base/error.h"
#include "base/value.h"
#include "table/table_ops.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <ctime>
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

// Field widths in bytes. The price width includes the sign, the point and two decimals.
constexpr int kNameLen = 40, kQtyLen = 10, kPriceLen = 12, kDateLen = 8;
// One deletion flag byte, then 40 + 10 + 12 + 8 bytes of fields and 1 for the logical.
constexpr uint32_t kRecordLength = 1 + kNameLen + kQtyLen + kPriceLen + kDateLen + 1;  // 72
// The 32-byte file header, five 32-byte field descriptors, the 0x0D terminator and a zero byte.
constexpr uint32_t kHeaderLength = 32 + 5 * 32 + 2;                                     // 194
// Dates repeat after this many records, which lets the baseline look their texts up in a table of
// fixed size.
constexpr int kDayCycle = 20000;

// Wall-clock time, and the CPU time of the process (user and system): on a
// busy machine the CPU times compare the two ways more steadily.
struct Time {
    double wall = 0, cpu = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The rounds of one contender: the median of its walls and of its CPU times.
struct Rounds {
    std::vector<double> walls, cpus;
    void add(const Time& t) {
        walls.push_back(t.wall);
        cpus.push_back(t.cpu);
    }
    Time median() const { return {::median(walls), ::median(cpus)}; }
};

// The median of the rounds' own ratios a / b: each round's pair saw the
// same machine.
double pairedRatio(const Rounds& a, const Rounds& b) {
    std::vector<double> r;
    for (size_t k = 0; k < a.walls.size() && k < b.walls.size(); ++k) r.push_back(a.walls[k] / b.walls[k]);
    return median(r);
}

// Counts the CPU time of all threads of this process, but not that of other processes.
double cpuNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class Stopwatch {
public:
    // Reads the clocks without stopping them, so it can be called repeatedly on one watch.
    Time elapsed() const {
        return {std::chrono::duration<double>(Clock::now() - wall_).count(), cpuNow() - cpu_};
    }

private:
    // Both clocks are read when the object is constructed; where a Stopwatch is declared is
    // therefore where timing starts.
    Clock::time_point wall_ = Clock::now();
    double cpu_ = cpuNow();
};

// The values of record i (0-based).
std::string nameOf(int64_t i) { return "Name " + std::to_string(i); }
// Covers both signs: record 0 gives -3000000 and record 428572 is the first above zero, with 4.
int64_t qtyOf(int64_t i) { return i * 7 - 3000000; }
// Runs from -2500000 to 2499975 cents, that is from -25000.00 to 24999.75, and then repeats.
int64_t priceCentsOf(int64_t i) { return (i % 200000 - 100000) * 25; }  // exact in binary: multiples of 0.25
int32_t dayOf(int64_t i, int32_t firstDay) { return firstDay + static_cast<int32_t>(i % kDayCycle); }
bool okOf(int64_t i) { return i % 3 == 0; }

// Sums over what was read, to check that every value came back.
struct Totals {
    // All sums are integers, so the comparison is exact. The days need 64 bits: Julian Day Numbers
    // are in the millions, and a million of them sum to over 10^12.
    int64_t nameBytes = 0, qty = 0, priceCents = 0, days = 0, oks = 0, records = 0;
    bool operator==(const Totals&) const = default;
};

// Derived from the value functions alone, never from a file, so it can vouch for what tableRead
// returns.
Totals expectedTotals(int64_t n, int32_t firstDay) {
    Totals t;
    for (int64_t i = 0; i < n; ++i) {
        t.nameBytes += static_cast<int64_t>(nameOf(i).size());
        t.qty += qtyOf(i);
        t.priceCents += priceCentsOf(i);
        t.days += dayOf(i, firstDay);
        t.oks += okOf(i) ? 1 : 0;
        ++t.records;
    }
    return t;
}

// Writes only the text and leaves the bytes before it as they are, so the caller must have blanked
// the field. The text must not be longer than len. For example, "-3000000" in a field of 10 starts
// at offset 2.
void putRightAligned(char* field, int len, std::string_view text) {
    std::memcpy(field + len - static_cast<int>(text.size()), text.data(), text.size());
}

// ---------------------------------------------------------------- the stream baseline

std::string headerBytes(int64_t n) {
    // The zero fill also supplies the bytes not set below, including the padding after each field
    // name.
    std::string h(kHeaderLength, '\0');
    const CalendarDate today = calendarFromDay(todayDay());
    h[0] = 0x03;
    h[1] = static_cast<char>(today.year - 1900);
    h[2] = static_cast<char>(today.month);
    h[3] = static_cast<char>(today.day);
    // Least significant byte first: 1000000 is stored as 40 42 0F 00 in hex.
    for (int k = 0; k < 4; ++k) h[4 + k] = static_cast<char>((static_cast<uint64_t>(n) >> (8 * k)) & 0xFF);
    // Low byte first again: 194 becomes C2 00 and the record length 72 becomes 48 00.
    h[8] = static_cast<char>(kHeaderLength & 0xFF);
    h[9] = static_cast<char>(kHeaderLength >> 8);
    h[10] = static_cast<char>(kRecordLength & 0xFF);
    h[11] = static_cast<char>(kRecordLength >> 8);
    struct Desc {
        const char* name;
        char type;
        int len, dec;
    };
    const Desc descs[] = {{"NAME", 'C', kNameLen, 0},
                          {"QTY", 'N', kQtyLen, 0},
                          {"PRICE", 'N', kPriceLen, 2},
                          {"BORN", 'D', kDateLen, 0},
                          {"OK", 'L', 1, 0}};
    // Descriptors begin right after the 32-byte file header. Five steps of 32 leave at = 192 for
    // the terminator and 193 for the zero byte, which exactly fills the 194 bytes.
    size_t at = 32;
    for (const Desc& d : descs) {
        std::memcpy(&h[at], d.name, std::strlen(d.name));
        h[at + 11] = d.type;
        h[at + 16] = static_cast<char>(d.len);
        h[at + 17] = static_cast<char>(d.dec);
        at += 32;
    }
    h[at] = 0x0D;
    h[at + 1] = 0x00;
    return h;
}

// YYYYMMDD of every day of the cycle, made before the clock starts.
std::vector<std::string> dayTexts(int32_t firstDay) {
    std::vector<std::string> t;
    t.reserve(kDayCycle);
    // Entry k is the text for firstDay + k, so formatRecord indexes it with i % kDayCycle, the
    // same offset that dayOf adds.
    for (int k = 0; k < kDayCycle; ++k) t.push_back(ymdFromDay(firstDay + k));
    return t;
}

void formatRecord(int64_t i, const std::vector<std::string>& days, char* rec) {
    // The blanks mark the record as not deleted and pad the fields; rec must hold kRecordLength
    // bytes. The record is written with no terminator or separator.
    std::memset(rec, ' ', kRecordLength);
    char* p = rec + 1;
    const std::string name = nameOf(i);
    std::memcpy(p, name.data(), name.size());
    p += kNameLen;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, qtyOf(i));
    putRightAligned(p, kQtyLen, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
    p += kQtyLen;
    const int64_t cents = priceCentsOf(i);
    // Sign and magnitude are handled apart because integer division would lose the sign of small
    // amounts: record 99999 has -25 cents, and -25 / 100 is 0. Written this way it becomes
    // "-0.25".
    const uint64_t a = static_cast<uint64_t>(cents < 0 ? -cents : cents);
    char* q = buf;
    if (cents < 0) *q++ = '-';
    // Whole units first, then always two decimals: 2475 cents give "24", the point, '7' and '5'.
    q = std::to_chars(q, buf + sizeof buf, a / 100).ptr;
    *q++ = '.';
    *q++ = static_cast<char>('0' + a % 100 / 10);
    *q++ = static_cast<char>('0' + a % 10);
    putRightAligned(p, kPriceLen, std::string_view(buf, static_cast<size_t>(q - buf)));
    p += kPriceLen;
    // Each entry is 8 characters long, exactly the width of the date field.
    std::memcpy(p, days[static_cast<size_t>(i % kDayCycle)].data(), kDateLen);
    p += kDateLen;
    *p = okOf(i) ? 'T' : 'F';
}

void syncFile(const fs::path& p) {
    // Reopens the file by name, since an ofstream gives no access to its descriptor. The stream
    // must be closed first, or its buffered bytes would miss the flush.
    const int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("fsync failed: " + p.string());
    ::close(fd);
}

// The time of the whole write; `syncWall` receives the part spent in fsync.
Time streamWrite(const fs::path& file, int64_t n, const std::vector<std::string>& days, double& syncWall) {
    const Stopwatch watch;
    {
        // The scope closes the stream before syncFile runs.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const std::string h = headerBytes(n);
        out.write(h.data(), static_cast<std::streamsize>(h.size()));
        char rec[kRecordLength];
        for (int64_t i = 0; i < n; ++i) {
            formatRecord(i, days, rec);
            out.write(rec, kRecordLength);
        }
        if (!out) throw std::runtime_error("write failed: " + file.string());
    }
    // A second watch measures the flush by itself while the first keeps running, so the returned
    // time includes it.
    const Stopwatch syncWatch;
    syncFile(file);
    syncWall = syncWatch.elapsed().wall;
    return watch.elapsed();
}

Time streamRead(const fs::path& file, uint64_t& check) {
    const Stopwatch watch;
    std::ifstream in(file, std::ios::binary);
    char rec[kRecordLength];
    // Skips the header so that each read below lines up with one record.
    in.ignore(kHeaderLength);
    uint64_t sum = 0;
    // Stops at the end of the file; a trailing piece shorter than a record would not be counted.
    while (in.read(rec, kRecordLength)) {
        uint64_t w;
        // Adding the first 8 bytes of each record gives the reads a result, which is printed
        // later. memcpy avoids reading a char buffer through a pointer of another type.
        std::memcpy(&w, rec, sizeof w);
        sum += w;
    }
    check = sum;
    return watch.elapsed();
}

// ---------------------------------------------------------------- the table layer

Time tableWrite(const fs::path& file, int64_t n, int32_t firstDay) {
    const List structure{Value(List{Value("NAME"), Value("C"), Value(kNameLen), Value(0)}),
                         Value(List{Value("QTY"), Value("N"), Value(kQtyLen), Value(0)}),
                         Value(List{Value("PRICE"), Value("N"), Value(kPriceLen), Value(2)}),
                         Value(List{Value("BORN"), Value("D"), Value(kDateLen), Value(0)}),
                         Value(List{Value("OK"), Value("L"), Value(1), Value(0)})};
    // Starts after the structure list is built and covers creating, opening, filling and closing
    // the table.
    const Stopwatch watch;
    if (!DBCREATE(Value(file.string()), Value(structure), "DBFCDX")) throw std::runtime_error("DBCREATE failed");
    if (!DBUSEAREA(true, "DBFCDX", Value(file.string()), "BENCH")) throw std::runtime_error("DBUSEAREA failed");
    for (int64_t i = 0; i < n; ++i) {
        DBAPPEND();
        FIELDPUT(1, Value(nameOf(i)));
        FIELDPUT(2, Value(qtyOf(i)));
        FIELDPUT(3, Value(static_cast<double>(priceCentsOf(i)) / 100.0));
        // Wrapping the day number in Date selects the date kind; a bare integer would become a
        // number.
        FIELDPUT(4, Value(Date{dayOf(i, firstDay)}));
        FIELDPUT(5, Value(okOf(i)));
    }
    // Has to come before the clock is read, because closing flushes the table to disk.
    DBCLOSEAREA();
    return watch.elapsed();
}

// The length of `s` without its trailing blanks (what a reader of a C
// field's text keeps), eight bytes at a time: the check of the values read
// is not what the comparison with the stream measures.
size_t trimmedLength(std::string_view s) {
    size_t n = s.size();
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kBlanks = 0x2020202020202020u;
        for (; n >= 8; n -= 8) {
            uint64_t w;
            std::memcpy(&w, s.data() + n - 8, 8);
            if (w != kBlanks) return n - static_cast<size_t>(std::countl_zero(w ^ kBlanks) / 8);
        }
    }
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

Time tableRead(const fs::path& file, Totals& t) {
    const Stopwatch watch;
    if (!DBUSEAREA(true, "DBFCDX", Value(file.string()), "BENCH", false, true))
        throw std::runtime_error("DBUSEAREA failed");
    t = {};
    for (DBGOTOP(); !EOF(); DBSKIP(1)) {
        const Value name = FIELDGET(1);
        t.nameBytes += static_cast<int64_t>(trimmedLength(name.text()));
        t.qty += FIELDGET(2).toInt();
        t.priceCents += std::llround(FIELDGET(3).toDouble() * 100.0);
        t.days += FIELDGET(4).date().day;
        t.oks += FIELDGET(5).logical() ? 1 : 0;
        ++t.records;
    }
    DBCLOSEAREA();
    return watch.elapsed();
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Identical apart from bytes 1..3 (date of last update); the offset of the
// first difference otherwise, or -1.
int64_t firstDifference(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k)
        if (a[k] != b[k] && (k < 1 || k > 3)) return static_cast<int64_t>(k);
    // If one file is a prefix of the other, the shorter length is the offset of the difference.
    return a.size() == b.size() ? -1 : static_cast<int64_t>(n);
}

// A ratio of exactly 2.0 still meets the target.
const char* verdict(double ratio) { return ratio <= 2.0 ? "ok" : "MISSES TARGET"; }

}  // namespace

int main(int argc, char** argv) {
    int64_t n = 1000000;
    int reps = 5;
    fs::path dir;
    std::string only;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--records" && k + 1 < argc) n = std::atoll(argv[++k]);
        else if (a == "--reps" && k + 1 < argc) reps = std::max(1, std::atoi(argv[++k]));
        else if (a == "--dir" && k + 1 < argc) dir = argv[++k];
        else if (a == "--only" && k + 1 < argc) only = argv[++k];
        else {
            std::cerr << "usage: table_bench [--records N] [--reps N] [--dir DIR] [--only write|read]\n";
            return 2;
        }
    }
    bool ownDir = false;
    if (dir.empty()) {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = (fs::path(t && *t ? t : "/tmp") / "pelorix-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = tmpl;
        ownDir = true;
    }
    const fs::path streamFile = dir / "stream.dbf", tableFile = dir / "table.dbf";
    const int32_t firstDay = dayFromCalendar(1950, 1, 1);
    const std::vector<std::string> days = dayTexts(firstDay);
    const Totals expected = expectedTotals(n, firstDay);

    int rc = 0;
    bool sameBytes = true, sameValues = true;
    try {
        if (only == "write" || only == "read") {
            Time t = tableWrite(tableFile, n, firstDay);
            if (only == "read") {
                Totals got;
                t = tableRead(tableFile, got);
            }
            std::printf("table_bench: %s of %lld records through the table layer: %.3f s (CPU %.3f s)\n",
                        only.c_str(), static_cast<long long>(n), t.wall, t.cpu);
            reps = 0;
        }
        Rounds streamWs, tableWs, streamRs, tableRs;
        std::vector<double> syncs;
        uint64_t check = 0;
        for (int r = 0; r < reps; ++r) {
            double sync = 0;
            const Time s = streamWrite(streamFile, n, days, sync);
            syncs.push_back(sync);
            streamWs.add(s);
            tableWs.add(tableWrite(tableFile, n, firstDay));
            if (r == 0) {
                const int64_t diff = firstDifference(readAll(streamFile), readAll(tableFile));
                if (diff >= 0) {
                    std::cerr << "table_bench: the table file differs from the stream file at byte " << diff << "\n";
                    sameBytes = false;
                }
            }
            streamRs.add(streamRead(streamFile, check));
            Totals got;
            tableRs.add(tableRead(tableFile, got));
            if (!(got == expected)) {
                std::cerr << "table_bench: the values read back differ from those written\n";
                sameValues = false;
            }
        }
        if (reps == 0) {
            if (ownDir) fs::remove_all(dir);
            return 0;
        }
        const Time streamW = streamWs.median(), tableW = tableWs.median();
        const Time streamR = streamRs.median(), tableR = tableRs.median();
        const double syncWall = median(syncs);
        const double wr = tableW.wall / streamW.wall, rr = tableR.wall / streamR.wall;
        std::printf("table_bench: %lld records of %u bytes (file %llu bytes) in %s, medians of %d rounds\n",
                    static_cast<long long>(n), kRecordLength,
                    static_cast<unsigned long long>(kHeaderLength + static_cast<uint64_t>(n) * kRecordLength),
                    dir.c_str(), reps);
        std::printf("%-50s %8s %8s %7s %7s\n", "", "wall s", "CPU s", "ratio", "CPU rt");
        std::printf("%-50s %8.3f %8.3f   (fsync %.3f s)\n", "write  stream baseline (ofstream, then fsync)",
                    streamW.wall, streamW.cpu, syncWall);
        std::printf("%-50s %8.3f %8.3f %7.2f %7.2f  target <= 2.00: %s\n",
                    "write  DBCREATE, DBAPPEND+FIELDPUT x5, DBCLOSEAREA", tableW.wall, tableW.cpu, wr,
                    tableW.cpu / streamW.cpu, verdict(wr));
        std::printf("%-50s %25.2f\n", "  the same, round by round (median)", pairedRatio(tableWs, streamWs));
        std::printf("%-50s %8.3f %8.3f   (check %llx)\n", "read   stream baseline (ifstream)", streamR.wall,
                    streamR.cpu, static_cast<unsigned long long>(check));
        std::printf("%-50s %8.3f %8.3f %7.2f %7.2f  target <= 2.00: %s\n",
                    "read   DBUSEAREA, FIELDGET x5 per record", tableR.wall, tableR.cpu, rr,
                    tableR.cpu / streamR.cpu, verdict(rr));
        std::printf("%-50s %25.2f\n", "  the same, round by round (median)", pairedRatio(tableRs, streamRs));
        std::printf("files identical apart from the header date: %s; values read back: %s\n",
                    sameBytes ? "yes" : "NO", sameValues ? "all correct" : "WRONG");
        if (!sameBytes || !sameValues) rc = 1;
    } catch (const ErrorBreak& e) {
        std::cerr << "table_bench: " << e.what() << "\n";
        rc = 1;
    } catch (const std::runtime_error& e) {
        std::cerr << "table_bench: " << e.what() << "\n";
        rc = 1;
    }
    if (ownDir) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return rc;
}
