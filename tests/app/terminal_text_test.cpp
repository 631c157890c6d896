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
