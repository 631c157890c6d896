// The lines of COPY ... TO STDOUT split into their column texts, the escapes
// undone, without a server: every escape the server writes, those its
// reader also takes, NULL against texts that only look like it, and lines
// that do not hold the columns.
#include "sql/pgsql/pgs_copy_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace pelorix;

namespace {

// The texts of `line` split into `columns` texts; nullopt when refused.
// A text said to be ASCII must be so.
std::optional<std::vector<std::string>> split(std::string line, size_t columns) {
    std::vector<std::string_view> fields(columns);
    std::vector<uint8_t> ascii(columns, 2);
    if (!splitCopyLine(line.data(), line.size(), fields, ascii)) return std::nullopt;
    for (size_t k = 0; k < columns; ++k) {
        EXPECT_LE(ascii[k], 1) << k;
        if (ascii[k] == 1) {
            for (const char c : fields[k]) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << k;
        }
    }
    return std::vector<std::string>(fields.begin(), fields.end());
}

// Which texts of `line` the split says are ASCII.
std::vector<uint8_t> asciiOf(std::string line, size_t columns) {
    std::vector<std::string_view> fields(columns);
    std::vector<uint8_t> ascii(columns, 2);
    EXPECT_TRUE(splitCopyLine(line.data(), line.size(), fields, ascii)) << line;
    return ascii;
}

using Texts = std::vector<std::string>;

struct Case {
    const char* what;
    std::string line;
    Texts want;
};

TEST(PgsCopyText, LinesSplitIntoTheirTextsWithEveryEscapeUndone) {
    const std::vector<Case> cases = {
        {"plain texts", "1\tabc\t2024-01-31\n", {"1", "abc", "2024-01-31"}},
        {"no closing newline", "1\tabc", {"1", "abc"}},
        {"NULL and empty text", "\\N\t\t\\N\n", {"", "", ""}},
        {"a backslash", "a\\\\b\t\\\\\n", {"a\\b", "\\"}},
        {"\\N as text", "\\\\N\tx\\\\N\n", {"\\N", "x\\N"}},
        {"tab, newline and return", "a\\tb\\nc\\rd\n", {"a\tb\nc\rd"}},
        {"backspace, form feed, vertical tab", "\\b\\f\\v\n", {"\b\f\v"}},
        {"an escaped tab is no separator", "a\\tb\tc\n", {"a\tb", "c"}},
        {"octal", "\\101\\0611\\7\\0\n", {std::string("A11\x07", 4) + std::string(1, '\0')}},
        {"octal past a byte keeps its low bits", "\\777\n", {"\xff"}},
        {"hex", "\\x41\\x4a\\xfZ\\xZ\n", {"AJ\x0fZxZ"}},
        {"any other escaped character is itself", "\\q\\N\\.\\\xc3\xa9\n", {"qN.\xc3\xa9"}},
        // bytea in hex: COPY doubles the backslash of \x.
        {"bytea in hex", "\\\\x00deadbeef\t\\\\x\n", {"\\x00deadbeef", "\\x"}},
        // bytea in escape output: "a\000b\\c" as the type writes it.
        {"bytea in escape output", "a\\\\000b\\\\\\\\c\n", {"a\\000b\\\\c"}},
        {"a lone backslash at the end", "ab\\", {"ab\\"}},
        {"UTF-8 untouched", "\xce\xa9mega\t\xe2\x82\xac\n", {"\xce\xa9mega", "\xe2\x82\xac"}},
        // Long texts cross the eight-byte steps of the scan at every offset.
        {"escapes after long plain runs",
         std::string(13, 'x') + "\\\\" + std::string(17, 'y') + "\\t" + std::string(8, 'z') + "\t" +
             std::string(9, 'w') + "\\N\n",
         {std::string(13, 'x') + "\\" + std::string(17, 'y') + "\t" + std::string(8, 'z'), std::string(9, 'w') + "N"}},
    };
    for (const Case& c : cases) {
        const auto got = split(c.line, c.want.size());
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(*got, c.want) << c.what;
    }
}

TEST(PgsCopyText, TheSeparatorFoundAtEveryOffsetOfALongLine) {
    for (size_t at = 0; at <= 40; ++at) {
        std::string line = std::string(at, 'a') + "\t" + std::string(40 - at, 'b') + "\n";
        const auto got = split(line, 2);
        ASSERT_TRUE(got.has_value()) << at;
        EXPECT_EQ(*got, (Texts{std::string(at, 'a'), std::string(40 - at, 'b')})) << at;
    }
    // A NULL at every offset of a line of several blocks, the tab after it
    // in the same block or the next; then a text beyond ASCII and an escape.
    for (size_t at = 0; at <= 150; ++at) {
        const std::string line =
            std::string(at, 'a') + "\t\\N\t" + std::string(150 - at, 'b') + "\t\xc3\xa9\tx\\ty\t\\N\n";
        const auto got = split(line, 6);
        ASSERT_TRUE(got.has_value()) << at;
        EXPECT_EQ(*got, (Texts{std::string(at, 'a'), "", std::string(150 - at, 'b'), "\xc3\xa9", "x\ty", ""})) << at;
        const std::vector<uint8_t> ascii = asciiOf(line, 6);
        EXPECT_EQ(std::vector<uint8_t>(ascii.begin(), ascii.begin() + 4), (std::vector<uint8_t>{1, 1, 1, 0})) << at;
    }
}

// Texts beyond ASCII are never taken for ASCII, wherever their bytes fall
// in the scan; plain lines tell every ASCII text so.
TEST(PgsCopyText, TextsBeyondAsciiAreToldApart) {
    for (size_t at = 0; at <= 40; ++at) {
        const std::string line = std::string(at, 'a') + "\t" + std::string(20, 'b') + "\xc3\xa9\t" +
                                 std::string(40 - at, 'c') + "\t\\N\n";
        EXPECT_EQ(asciiOf(line, 4), (std::vector<uint8_t>{1, 0, 1, 1})) << at;
    }
    EXPECT_EQ(asciiOf("\xe2\x82\xac", 1), std::vector<uint8_t>{0});
    EXPECT_EQ(asciiOf(std::string(31, 'x') + "\xe2\x82\xac\tz", 2), (std::vector<uint8_t>{0, 1}));
}

// COPY's text form read one byte at a time, as its reader does: a
// backslash takes the byte after it whatever that is (a tab too), a raw tab
// ends a column, \N alone is a NULL.
std::optional<Texts> readByteByByte(const std::string& line, size_t columns) {
    Texts out;
    std::string raw, text;
    const auto endColumn = [&] {
        out.push_back(raw == "\\N" ? std::string() : text);
        raw.clear();
        text.clear();
    };
    const std::string plain = "bfnrtv", made = "\b\f\n\r\t\v";
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            endColumn();
            continue;
        }
        raw += c;
        if (c != '\\' || i + 1 == line.size()) {
            text += c;
            continue;
        }
        const char e = line[++i];
        raw += e;
        if (plain.find(e) != std::string::npos) {
            text += made[plain.find(e)];
        } else if (octal(e)) {
            int v = e - '0';
            for (int n = 1; n < 3 && i + 1 < line.size() && octal(line[i + 1]); ++n) v = v * 8 + (line[++i] - '0');
            text += static_cast<char>(v & 0xFF);
        } else if (e == 'x' && i + 1 < line.size() && hex(line[i + 1])) {
            int v = std::stoi(line.substr(++i, 1), nullptr, 16);
            if (i + 1 < line.size() && hex(line[i + 1])) v = v * 16 + std::stoi(line.substr(++i, 1), nullptr, 16);
            text += static_cast<char>(v);
        } else {
            text += e;
        }
    }
    endColumn();
    if (out.size() != columns) return std::nullopt;
    return out;
}

// Lines of the bytes that matter, at random lengths that cross the scan's
// steps (short lines, and lines of several blocks whose last block overlaps
// the one before): the fast scan and the escapes agree with the byte-by-byte
// reading.
TEST(PgsCopyText, RandomLinesReadAsByteByByte) {
    const std::string alphabet = std::string("ab\t\\\\\\Nnrtx07f9\xc3\xa9") + std::string(1, '\0');
    std::mt19937 random(19);
    for (int round = 0; round < 40000; ++round) {
        std::string line;
        // Every other line long, and mostly plain, so that the scan runs over several blocks.
        const bool longLine = round % 2 == 1;
        const size_t length = longLine ? random() % 300 : random() % 70;
        for (size_t i = 0; i < length; ++i)
            line += longLine && random() % 10 != 0 ? 'a' : alphabet[random() % alphabet.size()];
        // Now and then one column less than the raw tabs make (an escaped tab is none).
        const size_t tabs = static_cast<size_t>(std::count(line.begin(), line.end(), '\t'));
        const size_t columns = tabs > 0 && random() % 8 == 0 ? tabs : tabs + 1;
        const auto want = readByteByByte(line, columns);
        // The line in a buffer of its own size, so that reading past it is seen by the sanitizers.
        std::vector<char> buffer(line.begin(), line.end());
        std::vector<std::string_view> fields(columns);
        std::vector<uint8_t> ascii(columns, 2);
        const bool ok = splitCopyLine(buffer.data(), buffer.size(), fields, ascii);
        ASSERT_EQ(ok, want.has_value()) << ::testing::PrintToString(line) << " in " << columns;
        if (!ok) continue;
        for (size_t k = 0; k < columns; ++k) {
            ASSERT_EQ(std::string(fields[k]), (*want)[k]) << ::testing::PrintToString(line) << " column " << k;
            if (ascii[k] == 1) {
                for (const char c : fields[k]) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << ::testing::PrintToString(line);
            }
        }
    }
}

TEST(PgsCopyText, ALineWithOtherColumnsThanTheQueryIsRefused) {
    EXPECT_FALSE(split("1\t2\t3\n", 2));
    EXPECT_FALSE(split("1\t2\n", 3));
    EXPECT_FALSE(split("1\n", 0));
    // An escaped tab is no column of its own.
    EXPECT_FALSE(split("a\\tb\n", 2));
    // A query without columns sends empty lines.
    EXPECT_EQ(split("\n", 0), Texts{});
    EXPECT_EQ(split("\n", 1), Texts{""});
}

}  // namespace
