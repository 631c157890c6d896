// A table with memo values written through the table operations, read back
// by an independent reader of FoxPro memo files (python3-dbfread); skipped
// when that reader is not installed.
#include "memo_test_support.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace pelorix {
namespace {

using namespace memotest;

// Sixty records get a text and a memo through the table operations, some memos are replaced, and
// after the area is closed a Python process reads the same files from disk. The vector values runs
// alongside the table: index i holds what record i + 1 should contain, and it is updated next to
// each FIELDPUT. Both sides are compared as hex text, one line per record.
constexpr const char* kPython = "/usr/bin/python3";

bool haveDbfread() {
    const std::string cmd = std::string(kPython) + " -c 'import dbfread' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// The memo field of every record, as the other reader sees it, hex-encoded.
std::vector<std::string> readWithDbfread(const std::string& dbf) {
    // One line per record carries the result, so the memo is printed in hex: a line feed inside a
    // value cannot split it. Latin-1 maps each byte to one character and back, so no byte changes
    // on the way.
    const std::string cmd = std::string(kPython) +
                            " -c 'import sys\n"
                            "from dbfread import DBF\n"
                            "for r in DBF(sys.argv[1], encoding=\"latin-1\"):\n"
                            "    print((r[\"NOTES\"] or \"\").encode(\"latin-1\").hex())' " +
                            dbf;
    std::vector<std::string> lines;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return lines;
    std::string line;
    // The character stays an int until it is compared, so that a byte of 0xFF is not taken for the
    // end of the stream.
    for (int c; (c = std::fgetc(p)) != std::char_traits<char>::eof();) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    ::pclose(p);
    return lines;
}

std::string hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string h;
    // The unsigned type keeps the shifted index within 0 to 15: byte 0xE9 gives digits 14 and 9,
    // "e9".
    for (unsigned char c : s) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

class MemoOracle : public MemoDirTest {};

TEST_F(MemoOracle, AnotherReaderSeesTheValuesAfterReplacements) {
    if (!haveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
    RecordingHandler h(ErrorAnswer::Break);
    const std::string dbf = path("t.dbf");
    const List structure{Value(List{Value("NAME"), Value("C"), Value(10), Value(0)}),
                         Value(List{Value("NOTES"), Value("M"), Value(10), Value(0)})};
    ASSERT_TRUE(DBCREATE(Value(dbf), Value(structure), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value(dbf), "T"));
    std::vector<std::string> values;
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(DBAPPEND());
        FIELDPUT(1, Value("R" + std::to_string(i)));
        // Lengths wrap at 900, so they vary from record to record: i = 23 gives 851 bytes, i = 25
        // gives 925 % 900 = 25.
        values.push_back(i % 7 == 3 ? "" : pattern(static_cast<size_t>(i * 37 % 900), static_cast<char>(i)));
        FIELDPUT(2, Value(values.back()));
    }
    // Replacements: shorter, longer and empty values free runs and reuse them.
    for (int i = 0; i < 60; i += 3) {
        DBGOTO(i + 1);
        values[static_cast<size_t>(i)] = i % 2 ? pattern(static_cast<size_t>(i % 50), 'q') : "";
        FIELDPUT(2, Value(values[static_cast<size_t>(i)]));
    }
    // These lengths run from 211 to 827. Some records are replaced a second time: i = 9 went to 9
    // bytes above and now grows to 299.
    for (int i = 1; i < 60; i += 4) {
        DBGOTO(i + 1);
        values[static_cast<size_t>(i)] = pattern(static_cast<size_t>(200 + i * 11), 'z');
        FIELDPUT(2, Value(values[static_cast<size_t>(i)]));
    }
    DBCLOSEAREA();
    EXPECT_TRUE(h.records.empty());
    const std::string fpt = readFile(path("t.fpt"));
    // An assertion, because the next line reads four bytes at offset 528.
    ASSERT_GE(fpt.size(), 1024u);
    EXPECT_NE(le32(fpt, 528), 0u);  // the replacements left free runs in the lists

    const std::vector<std::string> seen = readWithDbfread(dbf);
    ASSERT_EQ(seen.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(seen[i], hex(values[i])) << "record " << i + 1;
}

}  // namespace
}  // namespace pelorix
