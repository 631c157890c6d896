// Writes N memo values of 100 bytes into a new memo file held exclusively and
// compares the time with writing the same bytes sequentially through one
// buffered stream. Both files must come out identical.
//
// Usage: memo_file_bench [count] [directory] [rounds]
//   Defaults: 1000000 values, the temporary directory, 5 rounds (the memo
//   file and the stream in turn; the medians printed, and the median of each
//   round's own ratio).
#include "table/memo_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace pelorix;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Stores the most significant byte first whatever the host order: 100 becomes 00 00 00 64 in hex.
void putBE32(char* p, uint32_t v) {
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

// Zero-padded to exactly 100 digits, so each value has the same length; the extra byte of buf
// holds the terminator that snprintf writes.
std::string value(uint32_t i) {
    char buf[101];
    std::snprintf(buf, sizeof buf, "%0100u", i);
    return std::string(buf, 100);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The time of writing `count` values through a new memo file; negative when a write failed.
double memoWrite(const fs::path& memoPath, uint32_t count) {
    fs::remove(memoPath);
    const auto t0 = std::chrono::steady_clock::now();
    {
        auto m = MemoFile::create(memoPath.string());
        if (!m) return -1;
        for (uint32_t i = 0; i < count; ++i) {
            if (!m->write(0, value(i))) return -1;
        }
    }
    return seconds(t0);
}

// The time of writing the same bytes through one buffered stream.
double plainWrite(const fs::path& plainPath, uint32_t count) {
    fs::remove(plainPath);
    const auto t0 = std::chrono::steady_clock::now();
    std::ofstream out(plainPath, std::ios::binary | std::ios::trunc);
    char header[1024] = {};
    putBE32(header, 16 + 2 * count);
    putBE32(header + 4, 64);
    std::memcpy(header + 8, "Tessaro", 8);
    std::memcpy(header + 512, "FlexFile3\x03", 10);
    header[532] = static_cast<char>(count);
    header[533] = static_cast<char>(count >> 8);
    header[534] = static_cast<char>(count >> 16);
    header[535] = static_cast<char>(count >> 24);
    out.write(header, sizeof header);
    char run[128] = {};
    putBE32(run, 1);
    putBE32(run + 4, 100);
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(run + 8, value(i).data(), 100);
        out.write(run, sizeof run);
    }
    out.close();
    return seconds(t0);
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t count = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    const std::string stem = "memo_file_bench-" + std::to_string(::getpid());
    const fs::path memoPath = dir / (stem + ".fpt");
    const fs::path plainPath = dir / (stem + ".raw");

    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<double> memoTimes, plainTimes, ratios;
    for (int r = 0; r < rounds; ++r) {
        const double m = memoWrite(memoPath, count);
        if (m < 0) return 1;
        memoTimes.push_back(m);
        plainTimes.push_back(plainWrite(plainPath, count));
        ratios.push_back(memoTimes.back() / plainTimes.back());  // the pair saw the same machine
    }
    const double memoTime = median(memoTimes), plainTime = median(plainTimes);

    const auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const bool same = slurp(memoPath) == slurp(plainPath);
    std::printf("values: %u of 100 bytes, medians of %d rounds\n", count, rounds);
    std::printf("memo file:  %.3f s\n", memoTime);
    std::printf("sequential: %.3f s\n", plainTime);
    std::printf("ratio:      %.2f (target <= 2.0)\n", memoTime / plainTime);
    std::printf("  the same, round by round (median): %.2f\n", median(ratios));
    std::printf("files identical: %s\n", same ? "yes" : "NO");
    fs::remove(memoPath);
    fs::remove(plainPath);
    return same ? 0 : 1;
}
