#include "app/terminal_text.h"

#include <gtest/gtest.h>

using namespace pelorix;

TEST(TerminalText, ControlCharactersBecomeVisibleEscapes) {
    struct Case {
        std::string in;
        bool keepLines;
        std::string out;
    } cases[] = {
        {"plain é text", false, "plain é text"},
        {"a\x1b[31mb", false, "a\\x1B[31mb"},
        {std::string("n\0l", 3) + "\x7f", false, "n\\x00l\\x7F"},
        {"t\tl\nr\r", false, "t\\x09l\\x0Ar\\x0D"},
        {"t\tl\nr\r\x07", true, "t\tl\nr\r\\x07"},
        {"c1 \xc2\x9b" "2J \xc2\xa0", false, "c1 \\u009B2J \xc2\xa0"},  // CSI escaped, no-break space kept
        {"end \xc2", false, "end \xc2"},
    };
    for (const Case& c : cases) EXPECT_EQ(escapeControls(c.in, c.keepLines), c.out) << c.in;
}

TEST(TerminalText, ASequenceSplitBetweenPiecesIsStillFound) {
    ControlEscaper e(false);
    std::string out;
    e.feed("a\xc2", out, false);
    e.feed("\x9b" "b\xc2", out, false);
    e.feed("\xa9", out, false);
    e.feed("", out, true);
    EXPECT_EQ(out, "a\\u009Bb\xc2\xa9");
}

TEST(TerminalText, TableTextDecodesToUtf8KeepingUtf8Sequences) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"S\xe3o", "S\xc3\xa3o"},                       // code page 1252
        {"Jo\xc3\xa3o", "Jo\xc3\xa3o"},                 // UTF-8 kept
        {"\x80\x9d", "\xe2\x82\xac\xc2\x9d"},           // euro; undefined byte as its C1 control
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},               // overlong form: two 1252 characters
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},  // surrogate: three 1252 characters
        {"\xe3", "\xc3\xa3"},                           // a lead byte at the end
    };
    for (const Case& c : cases) EXPECT_EQ(utf8FromTableText(c.in), c.out) << c.in;

    // A UTF-8 sequence split between pieces is kept whole; a started one
    // that the next piece does not complete is read as code page 1252.
    Utf8Decoder d;
    std::string out;
    d.feed("a\xe2\x82", out, false);
    d.feed("\xac b\xc3", out, false);
    d.feed("x", out, false);
    d.feed("\xc3", out, false);
    d.feed("", out, true);
    EXPECT_EQ(out, "a\xe2\x82\xac b\xc3\x83x\xc3\x83");
}

