/*
 * Checks the size computed for a chooser window from its measures, and the entry length that can
 * serve as one of them.
 */
#include "app/chooser_size.h"

#include <gtest/gtest.h>

namespace pelorix {
namespace {

// Height is 15 per entry plus 32, capped at screen - active top - top - 60: 768 - 0 - 200 - 60 =
// 508, so 31 entries (497) fit and 32 (512) do not.
TEST(ChooserSize, FollowsTheEntriesWithinTheScreenLimit) {
    struct Case {
        const char* what;
        ChooserMeasures m;
        int width, height;
    };
    // entries, longest, char height, average width, screen, active top, top
    const Case cases[] = {
        {"three short entries", {3, 7, 14, 6, 768, 0, 200}, 240, 15 * 3 + 32},
        {"wide entries", {3, 30, 14, 6, 768, 0, 200}, 6 * 2 * 30 + 20, 15 * 3 + 32},
        {"under the limit", {31, 7, 14, 6, 768, 0, 200}, 240, 15 * 31 + 32},
        {"over the limit", {32, 7, 14, 6, 768, 0, 200}, 240, 508},
        {"the active window lowers the limit", {100, 7, 14, 6, 768, 100, 200}, 240, 408},
        {"a limit of zero gives 440", {100, 7, 14, 6, 460, 200, 200}, 240, 440},
        {"a negative limit gives 440", {100, 7, 14, 6, 300, 100, 200}, 240, 440},
        {"no entries", {0, 0, 14, 6, 768, 0, 200}, 240, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChooserSize s = chooserSize(c.m);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
    }
}

// The UTF-8 name has 10 bytes but 8 characters. The 1252 bytes are not valid UTF-8 and count one
// each.
TEST(ChooserSize, CountsCharactersNotBytes) {
    EXPECT_EQ(longestEntry({}), 0);
    EXPECT_EQ(longestEntry({"ab", "abcd.dbf", "x"}), 8);
    EXPECT_EQ(longestEntry({"a\xC3\xA7\xC3\xA3o.dbf"}), 8);  // "ação.dbf" in UTF-8
    EXPECT_EQ(longestEntry({"a\xE7\xE3o.dbf"}), 8);          // the same in code page 1252
}

}  // namespace
}  // namespace pelorix
