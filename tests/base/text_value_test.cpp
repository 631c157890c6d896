// Text values: texts up to 55 bytes live inside the value, longer ones on
// the heap. Either way a value keeps its bytes exactly (NUL bytes
// included) through copies, moves and assignments between the two kinds of
// storage, and compares and reports its kind as any value does.
#include "base/value.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace pelorix;

namespace {

// Texts at the edges of the inline storage, and with bytes that a C string
// would end at.
std::vector<std::string> edgeTexts() {
    std::vector<std::string> t = {"", "a", std::string("\0x\0", 3)};
    for (size_t n : {15u, 16u, 40u, 54u, 55u, 56u, 57u, 200u}) {
        std::string s;
        for (size_t k = 0; k < n; ++k) s += static_cast<char>('A' + k % 26);
        if (n > 3) s[n / 2] = '\0';
        t.push_back(s);
    }
    return t;
}

TEST(TextValue, KeepsItsBytesThroughCopiesMovesAndAssignments) {
    const std::vector<std::string> texts = edgeTexts();
    for (const std::string& a : texts) {
        SCOPED_TRACE(a.size());
        const Value fromView{std::string_view(a)};
        const Value fromString{std::string(a)};
        ASSERT_TRUE(fromView.isText());
        EXPECT_EQ(fromView.kind(), 'C');
        EXPECT_EQ(fromView.text(), a);
        EXPECT_EQ(fromString.text(), a);
        EXPECT_EQ(fromView, fromString);
        Value copy = fromView;
        EXPECT_EQ(copy.text(), a);
        Value moved = std::move(copy);
        EXPECT_EQ(moved.text(), a);
        for (const std::string& b : texts) {
            // Each kind of storage over each other, and over other kinds of value.
            Value target{std::string_view(b)};
            target = fromView;
            EXPECT_EQ(target.text(), a) << "over " << b.size();
            Value other{std::string_view(b)};
            other = Value(std::string(a));
            EXPECT_EQ(other.text(), a) << "over " << b.size();
            EXPECT_EQ(Value(std::string_view(b)) == fromView, a == b);
        }
        Value number(int64_t{7});
        number = fromView;
        EXPECT_EQ(number.text(), a);
        number = Value(int64_t{7});
        EXPECT_EQ(number.toInt(), 7);
    }
    // A list of texts that grows (its values moved to new storage) keeps them.
    List l;
    for (int k = 0; k < 100; ++k)
        for (const std::string& t : texts) l.push_back(Value(std::string_view(t)));
    for (size_t k = 0; k < l.size(); ++k) ASSERT_EQ(l[k].text(), texts[k % texts.size()]) << k;
}

// A long string moved into a value hands over its buffer: no copy, no new
// allocation. A short one is copied into the value.
TEST(TextValue, ALongStringMovedInKeepsItsBuffer) {
    std::string longText(300, 'x');
    const char* buffer = longText.data();
    const Value v{std::move(longText)};
    EXPECT_EQ(v.text().data(), buffer);
    EXPECT_EQ(v.text().size(), 300u);
    const Value shortText{std::string(55, 'y')};
    EXPECT_EQ(shortText.text(), std::string(55, 'y'));
}

}  // namespace
