// Helpers shared by the memo file tests: a fresh directory per test, file
// bytes, big/little-endian fields and an error handler that records what it
// was handed.
#pragma once

#include "base/error.h"
#include "table_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pelorix::memotest {

using tabletest::le16;
using tabletest::le32;
using tabletest::readFile;
using tabletest::writeFile;

inline uint32_t be32(const std::string& s, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
inline void putBe32(std::string& s, size_t at, uint32_t v) {
    if (s.size() < at + 4) s.resize(at + 4, '\0');
    s[at] = static_cast<char>(v >> 24);
    s[at + 1] = static_cast<char>(v >> 16);
    s[at + 2] = static_cast<char>(v >> 8);
    s[at + 3] = static_cast<char>(v);
}
inline void putLe32(std::string& s, size_t at, uint32_t v) {
    if (s.size() < at + 4) s.resize(at + 4, '\0');
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
    s[at + 2] = static_cast<char>(v >> 16);
    s[at + 3] = static_cast<char>(v >> 24);
}
inline void putLe16(std::string& s, size_t at, uint16_t v) {
    if (s.size() < at + 2) s.resize(at + 2, '\0');
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
}

// The header of a new memo file, built from the documented layout.
inline std::string emptyHeader() {
    std::string h(1024, '\0');
    putBe32(h, 0, 16);
    putBe32(h, 4, 64);
    h.replace(8, 8, std::string("Tessaro\0", 8));
    h.replace(512, 10, "FlexFile3\x03");
    return h;
}

// A run as written for a text value: block header, bytes, zero up to the
// block boundary (the pad byte included).
inline std::string textRun(const std::string& value, uint32_t blockSize = 64) {
    std::string r;
    putBe32(r, 0, 1);
    putBe32(r, 4, static_cast<uint32_t>(value.size()));
    r += value;
    r.resize((r.size() + blockSize - 1) / blockSize * blockSize, '\0');
    return r;
}

inline std::string pattern(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (seed + i) % 26);
    return s;
}

// Records every error record and answers with `answer`.
class RecordingHandler {
public:
    explicit RecordingHandler(ErrorAnswer answer = ErrorAnswer::Default)
        : scope_([this, answer](const ErrorRecord& r) {
              records.push_back(r);
              return answer;
          }) {}
    std::vector<ErrorRecord> records;

private:
    ScopedErrorHandler scope_;
};

// Each test gets a directory of its own (tests run in parallel).
class MemoDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pelorix-memo-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string& leaf) const { return (dir_ / leaf).string(); }

    std::filesystem::path dir_;
};

}  // namespace pelorix::memotest
