// Firebird character sets without a server: the page a connection's set
// delivers, and a statement of the connection's set carried into UTF-8 for
// the attachment of a chosen code page (names of the catalog in it).
#include "sql/firebird/fb_charsets.h"

#include <gtest/gtest.h>

using namespace pelorix;

TEST(FbCharsets, TheSetsOfAPageDeclareItAndNoOthers) {
    const struct {
        std::optional<std::string> set;
        int page;  // 0: none
    } cases[] = {{"WIN1251", 1251}, {"win1252", 1252}, {" DOS850 ", 850}, {"DOS866", 866}, {"WIN1258", 0},
                 {"WIN12520", 0},   {"WIN", 0},        {"WINX", 0},       {"ISO8859_1", 0}, {"UTF8", 0},
                 {"", 0},           {std::nullopt, 0}};
    for (const auto& c : cases) {
        const CodePage* p = firebirdCharsetPage(c.set);
        EXPECT_EQ(p ? p->number() : 0, c.page) << c.set.value_or("(none)");
    }
    EXPECT_TRUE(isFirebirdUtf8Charset(std::string(" utf8")));
    EXPECT_FALSE(isFirebirdUtf8Charset(std::string("UNICODE_FSS")));
    EXPECT_FALSE(isFirebirdUtf8Charset(std::nullopt));
}

TEST(FbCharsets, AStatementOfTheConnectionsSetIsCarriedIntoUtf8) {
    const std::string statement = "select * from \"tabel";
    const struct {
        std::optional<std::string> set;
        std::string bytes;
        std::optional<std::string> utf8;
    } cases[] = {
        {"ISO8859_1", statement + "\xE3o\"", statement + "\xC3\xA3o\""},
        {"WIN1251", "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"DOS850", "\x87\x80", "\xC3\xA7\xC3\x87"},
        {"KOI8R", "\xF0", "\xD0\x9F"},
        // Sets whose names arrive as the catalog keeps them, in UTF-8.
        {"UTF8", "\xC3\xA3", "\xC3\xA3"},
        {"NONE", "\xC3\xA3", "\xC3\xA3"},
        {std::nullopt, "\xC3\xA3", "\xC3\xA3"},
        // ASCII needs no set; a byte the set does not have, or a set iconv
        // does not know, cannot be carried.
        {"NO_SUCH_SET", "select 1", "select 1"},
        {"NO_SUCH_SET", "\xE3", std::nullopt},
        {"WIN1252", "\x81", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8FromFirebirdCharset(c.set, c.bytes), c.utf8) << c.set.value_or("(none)");
}
