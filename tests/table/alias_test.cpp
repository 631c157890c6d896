// Work areas and aliases: naming rules and selection.
#include "table_test_support.h"

namespace pelorix::tabletest {
namespace {

using AliasTest = TableTest;

// SELECT with a name returns the number of the area holding that alias, and ALIAS with a number
// returns the alias there, or "" for an area with no table.
TEST_F(AliasTest, DefaultAliasIsTheUpperCaseBaseName) {
    std::filesystem::create_directory(path("dbf"));
    ASSERT_TRUE(DBCREATE("dbf\\relator1", sampleStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "dbf\\relator1"));
    EXPECT_EQ(ALIAS(), "RELATOR1");
    EXPECT_EQ(SELECT("relator1"), SELECT("RELATOR1"));
    // The comparison above would also hold if both lookups failed with 0, so the number itself is
    // checked.
    EXPECT_EQ(SELECT("relator1"), 1);
    EXPECT_EQ(SELECT("  relator1  "), 1);
    EXPECT_EQ(ALIAS(1), "RELATOR1");
    EXPECT_EQ(ALIAS(2), "");
}

// Without an explicit alias the base name has to pass the alias rules itself, and "2024data"
// starts with a digit. The refusal comes as a false return plus one recorded error, and the file
// must not stay open after it.
TEST_F(AliasTest, NameStartingWithDigitNeedsAnExplicitAlias) {
    ASSERT_TRUE(DBCREATE("2024data", sampleStructure(), "DBFCDX"));
    EXPECT_FALSE(DBUSEAREA(true, "DBFCDX", "2024data"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].genCode, 17);
    EXPECT_EQ(FCOUNT(), 0);  // the table was closed again
    errors.clear();
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "2024data", "data2024"));
    EXPECT_EQ(ALIAS(), "DATA2024");
    EXPECT_TRUE(errors.empty());
    // exclusive open of the first attempt was released: the file opens again
    DBCLOSEAREA();
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "2024data", "X2"));
}

// A passed alias is checked even when it is empty; that isn't the same as leaving it out. Single
// letters that address areas are taken, and so is M, while L and Z are free. Trailing spaces are
// accepted, but a space followed by more text is refused.
TEST_F(AliasTest, ReservedAndInvalidAliases) {
    ASSERT_TRUE(DBCREATE("t", sampleStructure(), "DBFCDX"));
    for (const char* bad : {"A", "k", "M", "a-b", "_x y", "9lives", ""}) {
        errors.clear();
        EXPECT_FALSE(DBUSEAREA(true, "DBFCDX", "t", std::string(bad))) << bad;
        ASSERT_EQ(errors.size(), 1u) << bad;
        EXPECT_EQ(errors[0].genCode, 17) << bad;
    }
    for (const char* good : {"L", "Z", "_", "_1", "ab_9", "trailing   "}) {
        errors.clear();
        EXPECT_TRUE(DBUSEAREA(true, "DBFCDX", "t", std::string(good))) << good;
        EXPECT_TRUE(errors.empty()) << good;
        DBCLOSEAREA();
    }
}

// A single letter stands for its position in the alphabet, so C is area 3 and K is area 11, in
// either case. M resolves to 0, as does a name that matches no alias.
TEST_F(AliasTest, LettersAndDigitsAddressAreas) {
    ASSERT_TRUE(DBCREATE("t", sampleStructure(), "DBFCDX"));
    DBSELECTAREA(3);
    ASSERT_TRUE(DBUSEAREA(false, "DBFCDX", "t", "THREE"));
    EXPECT_EQ(SELECT(), 3);
    EXPECT_EQ(SELECT("C"), 3);
    EXPECT_EQ(SELECT("c"), 3);
    EXPECT_EQ(SELECT("K"), 11);
    EXPECT_EQ(SELECT("3"), 3);
    EXPECT_EQ(SELECT("M"), 0);
    EXPECT_EQ(SELECT("no such"), 0);
    EXPECT_EQ(SELECT("bad-alias"), 0);
    DBSELECTAREA(1);
    DBSELECTAREA("c");
    EXPECT_EQ(SELECT(), 3);
    DBSELECTAREA("1");
    EXPECT_EQ(SELECT(), 1);
    // What remains is "three", which matches the alias THREE without regard to case.
    DBSELECTAREA("three and more");  // ended at the first space
    EXPECT_EQ(SELECT(), 3);
    // An area can be selected by letter although no table is open in it.
    DBSELECTAREA("B");
    EXPECT_EQ(SELECT(), 2);
}

TEST_F(AliasTest, NumbersSelectAreasAndZeroTheLowestFree) {
    ASSERT_TRUE(DBCREATE("t", sampleStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "t", "ONE"));
    // the exclusive first open keeps a second one out; the new area stays selected
    EXPECT_FALSE(DBUSEAREA(true, "DBFCDX", "t", "TWO", true, true));
    EXPECT_TRUE(NETERR());
    EXPECT_EQ(SELECT(), 2);
    DBCLOSEALL();
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "t", "ONE", true));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "t", "TWO", true));
    EXPECT_EQ(SELECT(), 2);
    // 65534 is accepted as an area number, while 65535 and -4 below leave area 3 selected.
    DBSELECTAREA(65534);
    EXPECT_EQ(SELECT(), 65534);
    // Areas 1 and 2 hold tables, so the lowest free one is 3. After area 1 is closed further down,
    // the same call gives 1.
    DBSELECTAREA(0);
    EXPECT_EQ(SELECT(), 3);
    DBSELECTAREA(65535);
    EXPECT_EQ(SELECT(), 3);
    DBSELECTAREA(-4);
    EXPECT_EQ(SELECT(), 3);
    DBSELECTAREA(1);
    DBCLOSEAREA();  // frees area 1, current stays 1
    EXPECT_EQ(SELECT(), 1);
    EXPECT_EQ(ALIAS(), "");
    DBSELECTAREA(0);
    EXPECT_EQ(SELECT(), 1);
    DBCLOSEALL();
    EXPECT_EQ(SELECT(), 1);
    EXPECT_EQ(ALIAS(2), "");
}

// With false as the first argument the open stays in area 4: the table there is closed first, so
// its alias T no longer resolves.
TEST_F(AliasTest, OpenWithoutNewAreaReplacesTheCurrentTable) {
    ASSERT_TRUE(DBCREATE("t", sampleStructure(), "DBFCDX"));
    ASSERT_TRUE(DBCREATE("u", structure({field("X", "C", 1)}), "DBFCDX"));
    DBSELECTAREA(4);
    ASSERT_TRUE(DBUSEAREA(false, "DBFCDX", "t"));
    EXPECT_EQ(ALIAS(), "T");
    ASSERT_TRUE(DBUSEAREA(false, "DBFCDX", "u"));
    EXPECT_EQ(ALIAS(), "U");
    EXPECT_EQ(SELECT("T"), 0);
    EXPECT_EQ(SELECT(), 4);
}

// The fourth argument false creates the table in the current area and leaves it open there. One
// field instead of the sample's four shows that the new table took the old one's place.
TEST_F(AliasTest, CreateInCurrentAreaClosesItsTable) {
    ASSERT_TRUE(DBCREATE("t", sampleStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "t"));
    ASSERT_TRUE(DBCREATE("v", structure({field("X", "C", 1)}), "DBFCDX", false));
    EXPECT_EQ(SELECT(), 1);
    EXPECT_EQ(ALIAS(), "V");
    EXPECT_EQ(FCOUNT(), 1);
}

}  // namespace
}  // namespace pelorix::tabletest
