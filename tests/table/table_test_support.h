// Helpers for the table-operation tests: each test runs in a directory of its
// own (file names are relative to the working directory), records every error
// record handed to the handler and answers like the application does
// (default where allowed, setting the network-error flag for a sharing
// violation and for "Append lock failed"), unless told otherwise.
#pragma once

#include "base/error.h"
#include "base/value.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace pelorix::tabletest {

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string, so
// an empty result does not prove that the file exists.
inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads through unsigned char so that bytes from 0x80 up are not sign-extended. The caller must
// make sure that at + 4 lies within the string.
inline uint32_t le32(const std::string& s, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
// Low byte first: 0x41 0x01 gives 0x0141, which is 321.
inline uint16_t le16(const std::string& s, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// Overwrites four bytes in place and does not grow the string, which must already reach at + 4.
inline void putLe32(std::string& s, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (8 * k));
}
inline void putLe16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
}
// The conversion makes 0xF5 compare as 245 even where char is signed.
inline uint8_t byteAt(const std::string& s, size_t at) { return static_cast<uint8_t>(s[at]); }

// {name, type, len, dec}
inline Value field(const std::string& name, const std::string& type, int len, int dec = 0) {
    return Value(List{Value(name), Value(type), Value(len), Value(dec)});
}
inline Value structure(std::initializer_list<Value> fields) { return Value(List(fields)); }

// Number helpers.
inline Value num(double d) { return Value(Number::floating(d)); }
inline Value inum(int64_t i) { return Value(Number::integer(i)); }

// One 32-byte descriptor for hand-built files.
inline std::string descriptor(const std::string& name, char type, uint8_t len, uint8_t dec = 0,
                              uint8_t flags = 0) {
    std::string d(32, '\0');
    // As many bytes are replaced as are put in, at most 11, so the descriptor stays 32 bytes long.
    // "QTY" replaces three zeros and leaves the other eight as padding.
    d.replace(0, name.size() < 11 ? name.size() : 11, name.substr(0, 11));
    d[11] = type;
    d[16] = static_cast<char>(len);
    d[17] = static_cast<char>(dec);
    d[18] = static_cast<char>(flags);
    return d;
}
// A header for hand-built files.
inline std::string header(uint8_t version, uint32_t count, uint16_t hlen, uint16_t reclen) {
    std::string h(32, '\0');
    h[0] = static_cast<char>(version);
    // A fixed date of last update, 1 January 2024 with the year counted from 1900, keeps
    // hand-built files the same from run to run.
    h[1] = 124;
    h[2] = 1;
    h[3] = 1;
    putLe32(h, 4, count);
    putLe16(h, 8, hlen);
    putLe16(h, 10, reclen);
    return h;
}
// A complete standard table file from descriptors and record bytes.
inline std::string tableFile(uint8_t version, const std::vector<std::string>& descs, uint16_t reclen,
                             const std::vector<std::string>& records, uint32_t storedCount = 0xFFFFFFFF) {
    // The 2 is for the two-byte terminator added below; two descriptors give 32 + 64 + 2 = 98.
    const uint16_t hlen = static_cast<uint16_t>(32 + 32 * descs.size() + 2);
    // The default 0xFFFFFFFF means "count the records given". Another value is stored as it is, so
    // a test can build a header that disagrees with the records present.
    std::string f = header(version, storedCount == 0xFFFFFFFF ? static_cast<uint32_t>(records.size()) : storedCount,
                           hlen, reclen);
    for (const auto& d : descs) f += d;
    // The length is given because the second byte is zero and would otherwise end the literal.
    f += std::string("\x0D\0", 2);
    for (const auto& r : records) f += r;
    return f;
}

class TableTest : public ::testing::Test {
public:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pelorix-table-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so it needs the string's own buffer; tmpl
        // then holds the real directory.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        // The handler captures this, so TearDown has to put the previous one back before the
        // fixture is destroyed.
        prevHandler_ = setErrorHandler([this](const ErrorRecord& r) { return handle(r); });
        NETERR(false);
    }
    void TearDown() override {
        // A test's special answers are dropped first, so that errors raised while closing get the
        // usual policy.
        answerBreak = false;
        answer = nullptr;
        try {
            // Tables are closed while the handler and the directory still exist. An exception is
            // swallowed so that the restoring steps below run in any case.
            DBCLOSEALL();
        } catch (...) {
        }
        setErrorHandler(prevHandler_);
        // The process leaves the directory before it is removed; the error_code overload keeps a
        // failed removal from throwing.
        std::filesystem::current_path(oldCwd_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // The record is stored before an answer is chosen, so errors lists those answered with Break
    // too. The answer function comes first, then answerBreak, then the default policy.
    ErrorAnswer handle(const ErrorRecord& r) {
        errors.push_back(r);
        if (answer) return answer(r);
        if (answerBreak) return ErrorAnswer::Break;
        if (r.canDefault) {
            // A missing file (21 with system code 2) gets the default answer but leaves the flag
            // alone.
            if ((r.genCode == 21 && r.osCode == 32) || r.genCode == 40) NETERR(true);
            return ErrorAnswer::Default;
        }
        return ErrorAnswer::Break;
    }

    std::filesystem::path path(const std::string& leaf) const { return dir_ / leaf; }
    std::string bytes(const std::string& leaf) const { return readFile(dir_ / leaf); }

    // The four-field structure NAME C30, QTY N10.2, BORN D, OK L.
    static Value sampleStructure() {
        return structure({field("NAME", "C", 30), field("QTY", "N", 10, 2), field("BORN", "D", 8),
                          field("OK", "L", 1)});
    }

    std::vector<ErrorRecord> errors;
    std::function<ErrorAnswer(const ErrorRecord&)> answer;  // overrides the default policy
    // Has no effect while answer is set.
    bool answerBreak = false;
    std::filesystem::path dir_;

private:
    std::filesystem::path oldCwd_;
    ErrorHandler prevHandler_;
};

}  // namespace pelorix::tabletest
