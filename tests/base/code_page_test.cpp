#include "base/code_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

using namespace pelorix;

namespace {

// Turns the appending function into one that returns its text, starting from an empty string; the
// count of replaced characters goes out through the reference.
std::string cp1252Replaced(std::string_view utf8, size_t& replaced) {
    std::string out;
    replaced = appendUtf8AsCp1252(utf8, out);
    return out;
}

}  // namespace

// An empty optional as the expected output means that the whole text is refused, even when only
// one character is at fault: "a" followed by a cut sequence does not give "a".
TEST(CodePage1252, ExactFormFromUtf8OnlyWhenEveryCharacterHasItsByte) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"itens", "itens"},
        {"", ""},
        {"tabel\xC3\xA3o", "tabel\xE3o"},                  // ã
        {"\xE2\x82\xAC\xC5\xA0\xC3\xBF", "\x80\x8A\xFF"},  // € Š ÿ
        {"\xC2\x81\xC2\x9D", "\x81\x9D"},                  // the controls the code page's holes stand for
        {"tabel\xE3o", std::nullopt},                      // code page bytes: not UTF-8
        {"\xC3\x28", std::nullopt},                        // bad continuation
        {"\xC0\xAF", std::nullopt},                        // overlong "/"
        {"\xED\xA0\x80", std::nullopt},                    // surrogate
        {"\xE6\x97\xA5", std::nullopt},                    // 日: no byte for it
        {"\xC2\x80", std::nullopt},                        // U+0080: no byte either (0x80 is €)
        {"a\xC3", std::nullopt},                           // cut sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp1252FromUtf8(c.in), c.out) << c.in;
        // Text from outside falls back to its own bytes when it has no exact form, so
        // "tabel\xE3o", already in the code page, comes through unchanged.
        EXPECT_EQ(cp1252FromOutsideText(c.in), c.out.value_or(c.in)) << c.in;
        // The way back is checked only for texts that have an exact form; there it must rebuild
        // the same UTF-8 bytes.
        if (c.out) {
            EXPECT_EQ(utf8FromCp1252(*c.out), c.in) << c.in;
        }
    }
}

TEST(CodePage1252, EveryByteComesBackFromItsUtf8Form) {
    std::string all;
    // Bytes 1 to 255, with zero left out. The code page's holes are among them and survive because
    // they travel as control characters.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(cp1252FromUtf8(utf8FromCp1252(all)), all);
}

TEST(CodePage1252, ServerTextKeepsReplacingWhatTheFilesCannotHold) {
    size_t replaced = 0;
    EXPECT_EQ(cp1252Replaced("A\xC3\xA7\xC3\xA3o \xE2\x82\xAC", replaced), "A\xE7\xE3o \x80");
    EXPECT_EQ(replaced, 0u);
    // The holes' controls, characters outside the code page and bad bytes.
    EXPECT_EQ(cp1252Replaced("\xC2\x81|\xCE\xA9|\xFF|?", replaced), "?|?|?|?");
    // Four question marks come out but only three are counted, since the last one was already in
    // the text.
    EXPECT_EQ(replaced, 3u);
}

TEST(CodePage1252, ProgramTextForUtf8PeersKeepsUtf8AndConvertsTheCodePage) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"/srv/db.fdb", "/srv/db.fdb"},
        {"/srv/pasta\xC3\xA3/db.fdb", "/srv/pasta\xC3\xA3/db.fdb"},  // typed in a terminal or a window
        {"/srv/pasta\xE3/db.fdb", "/srv/pasta\xC3\xA3/db.fdb"},      // stored in the code page
        {"senh\xE3\x80", "senh\xC3\xA3\xE2\x82\xAC"},
    };
    // Text that is valid UTF-8 must come back unchanged and other text must change, so comparing
    // input with output also tells what isUtf8 has to answer.
    for (const Case& c : cases) {
        EXPECT_EQ(isUtf8(c.in), c.in == c.out) << c.in;
        EXPECT_EQ(utf8FromProgramText(c.in), c.out) << c.in;
    }
}

// The header marks of the code pages, as every xBase and GIS reader knows them.
TEST(CodePages, EachPageCarriesItsPublishedMark) {
    struct Case {
        int number;
        unsigned char mark;
    };
    const Case cases[] = {{437, 0x01},  {850, 0x02},  {1252, 0x03}, {852, 0x64},  {866, 0x65},  {865, 0x66},
                          {861, 0x67},  {737, 0x6A},  {857, 0x6B},  {874, 0x7C},  {1255, 0x7D}, {1256, 0x7E},
                          {1250, 0xC8}, {1251, 0xC9}, {1254, 0xCA}, {1253, 0xCB}};
    // The lookup by mark must return the very same entry as the lookup by number, hence the
    // comparison of pointers.
    for (const Case& c : cases) {
        const CodePage* page = codePageByNumber(c.number);
        ASSERT_NE(page, nullptr) << c.number;
        EXPECT_EQ(page->mark(), c.mark) << c.number;
        EXPECT_EQ(codePageByMark(c.mark), page) << c.number;
    }
    // Together with the lookups above, equal sizes mean that a page added to the table also needs
    // a row here, and its number in the list below.
    EXPECT_EQ(codePages().size(), std::size(cases));
    for (const int unknown : {0, 1, 65001, 28591, 1257, -850})
        EXPECT_EQ(codePageByNumber(unknown), nullptr) << unknown;
    for (const unsigned char mark : {0x00, 0x04, 0x57, 0xFF}) EXPECT_EQ(codePageByMark(mark), nullptr) << int(mark);
    EXPECT_EQ(codePageNumbers(), "437, 737, 850, 852, 857, 861, 865, 866, 874, 1250, 1251, 1252, 1253, 1254, 1255, 1256");
}

namespace {

// Python's codec of each page as an independent oracle: per page one line,
// the code point of bytes 0x80-0xFF (-1 where the codec has none).
std::string pythonCodecTables() {
    // The numbers become the script's arguments, so its output lines follow the order of
    // codePages().
    std::string numbers;
    for (const CodePage& p : codePages()) numbers += " " + std::to_string(p.number());
    const std::string cmd =
        "/usr/bin/python3 -c \"import sys\n"
        "for n in sys.argv[1:]:\n"
        "  out=[]\n"
        "  for b in range(128,256):\n"
        "    try: out.append(str(ord(bytes([b]).decode('cp'+n))))\n"
        "    except UnicodeDecodeError: out.append('-1')\n"
        "  print(n,' '.join(out))\n\"" + numbers;
    std::string out;
    // If Python cannot be started the output stays empty, and the page count at the end of the
    // test below then fails instead of the test passing with nothing compared.
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace

TEST(CodePages, TablesAgreeWithPythonCodecsBothWays) {
    std::istringstream lines(pythonCodecTables());
    size_t pagesSeen = 0;
    // A line is the page number followed by 128 code points, read in step with the bytes from 0x80
    // up.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        int number = 0;
        in >> number;
        const CodePage* page = codePageByNumber(number);
        ASSERT_NE(page, nullptr) << line;
        ++pagesSeen;
        for (unsigned b = 0x80; b < 0x100; ++b) {
            long expected = 0;
            in >> expected;
            const auto byte = static_cast<unsigned char>(b);
            // The codec's -1 corresponds to 0 from charOf: both mean that the byte has no
            // character.
            EXPECT_EQ(page->charOf(byte), expected < 0 ? 0 : char32_t(expected)) << number << " byte " << b;
            // A byte without a character has nothing to write back, so the round trip is skipped.
            if (expected < 0) continue;
            // Writing the character gives the byte back, with nothing replaced.
            std::string utf8, bytes;
            appendUtf8(utf8, char32_t(expected));
            EXPECT_EQ(page->appendFromUtf8(utf8, bytes), 0u) << number << " byte " << b;
            // This holds only while no two bytes of a page share a character; otherwise one of
            // them would come back as the other.
            EXPECT_EQ(bytes, std::string(1, static_cast<char>(byte))) << number << " byte " << b;
            EXPECT_EQ(page->toUtf8(bytes), utf8) << number << " byte " << b;
        }
    }
    EXPECT_EQ(pagesSeen, codePages().size());
}

TEST(CodePages, WhatAPageLacksBecomesACountedQuestionMark) {
    struct Case {
        int number;
        std::string utf8, bytes;
        size_t replaced;
    };
    // "Ação ñ ¿ €" and "Привет ?" (the last "?" the text's own).
    const std::string portuguese = "A\xC3\xA7\xC3\xA3o \xC3\xB1 \xC2\xBF \xE2\x82\xAC";
    const std::string russian = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ?";
    // The same text loses different characters in different pages. Page 1251 has the euro sign, at
    // 0x88, but lacks ç, ã, ñ and ¿, which makes four replacements; page 850 has those four and
    // lacks only the euro sign.
    const Case cases[] = {
        {1252, portuguese, "A\xE7\xE3o \xF1 \xBF \x80", 0},
        {850, portuguese, "A\x87\xC6o \xA4 \xA8 ?", 1},
        {437, portuguese, "A\x87?o \xA4 \xA8 ?", 2},
        {1251, portuguese, "A??o ? ? \x88", 4},
        {1251, russian, "\xCF\xF0\xE8\xE2\xE5\xF2 ?", 0},
        {866, russian, "\x8F\xE0\xA8\xA2\xA5\xE2 ?", 0},
        {1252, russian, "?????? ?", 6},
        {850, "\xF0\x9F\x98\x80|\xFF", "?|?", 2},  // beyond U+FFFF, and a stray byte
    };
    // The count covers replaced characters, not question marks in the output: the Russian text in
    // page 1252 shows seven and counts six. A four-byte UTF-8 character counts once, so the last
    // case gives two.
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(codePageByNumber(c.number)->appendFromUtf8(c.utf8, out), c.replaced) << c.number << " " << c.utf8;
        EXPECT_EQ(out, c.bytes) << c.number << " " << c.utf8;
    }
}

// The export's path: ASCII text is handed on as it is, other text converted
// wherever its first non-ASCII byte stands.
TEST(CodePage, FieldTextConvertsFromTheFirstNonAsciiByteOn) {
    const std::string ascii = "Observacao do cliente 17: xxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
    std::string buffer;
    uint64_t replaced = 0;
    const std::string_view same = cp1252().textFromUtf8(ascii, buffer, replaced);
    EXPECT_EQ(same.data(), ascii.data());
    EXPECT_EQ(same.size(), ascii.size());
    for (size_t at : {size_t{0}, size_t{7}, size_t{8}, size_t{15}, size_t{16}, ascii.size()}) {
        SCOPED_TRACE(at);
        std::string utf8 = ascii, expected = ascii;
        utf8.insert(at, "\xc3\xa7\xce\xa9");  // c cedilla, then Omega (no byte in the code page)
        expected.insert(at, "\xe7?");
        replaced = 0;
        EXPECT_EQ(cp1252().textFromUtf8(utf8, buffer, replaced), expected);
        EXPECT_EQ(replaced, 1u);
    }
    // Every length around the words and blocks the ASCII look takes, with
    // one non-ASCII character at every place, and with none.
    for (size_t n = 0; n <= 70; ++n) {
        const std::string plain = ascii.substr(0, std::min(n, ascii.size())) + std::string(n > ascii.size() ? n - ascii.size() : 0, 'y');
        replaced = 0;
        const std::string_view kept = cp1252().textFromUtf8(plain, buffer, replaced);
        EXPECT_EQ(kept.data(), plain.data()) << n;
        EXPECT_EQ(kept.size(), n);
        for (size_t at = 0; at <= n; ++at) {
            std::string utf8 = plain, expected = plain;
            utf8.insert(at, "\xce\xa9");  // Omega
            expected.insert(at, "?");
            replaced = 0;
            ASSERT_EQ(cp1252().textFromUtf8(utf8, buffer, replaced), expected) << n << " " << at;
            ASSERT_EQ(replaced, 1u) << n << " " << at;
        }
    }
}
