#include "base/code_page_1252.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace pelorix;

namespace {

std::string cp1252Replaced(std::string_view utf8, size_t& replaced) {
    std::string out;
    replaced = appendUtf8AsCp1252(utf8, out);
    return out;
}

}  // namespace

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
        EXPECT_EQ(cp1252FromOutsideText(c.in), c.out.value_or(c.in)) << c.in;
        if (c.out) EXPECT_EQ(utf8FromCp1252(*c.out), c.in) << c.in;
    }
}

TEST(CodePage1252, EveryByteComesBackFromItsUtf8Form) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(cp1252FromUtf8(utf8FromCp1252(all)), all);
}

TEST(CodePage1252, ServerTextKeepsReplacingWhatTheFilesCannotHold) {
    size_t replaced = 0;
    EXPECT_EQ(cp1252Replaced("A\xC3\xA7\xC3\xA3o \xE2\x82\xAC", replaced), "A\xE7\xE3o \x80");
    EXPECT_EQ(replaced, 0u);
    // The holes' controls, characters outside the code page and bad bytes.
    EXPECT_EQ(cp1252Replaced("\xC2\x81|\xCE\xA9|\xFF|?", replaced), "?|?|?|?");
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
    for (const Case& c : cases) {
        EXPECT_EQ(isUtf8(c.in), c.in == c.out) << c.in;
        EXPECT_EQ(utf8FromProgramText(c.in), c.out) << c.in;
    }
}
