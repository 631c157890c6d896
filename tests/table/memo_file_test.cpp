// Memo files: layout of new files and values, freeing and reuse of runs, the
// free lists, references, the value types read, shared use and I/O faults.
#include "table/memo_file.h"

#include "memo_test_support.h"
#include "table/os_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace pelorix {
namespace {

using namespace memotest;

// The field has exactly ten characters and no terminating NUL, so the string is built from pointer
// and length.
std::string field10(uint32_t block) {
    char f[10];
    MemoFile::formatReference(block, f, sizeof f);
    return {f, sizeof f};
}

// The 1018 bytes of a list block plus the rest of its 16-block run (zero,
// the pad byte included), as documented: count 4n+3, entries, 0xAD fill.
std::string listRun(const std::vector<std::pair<uint32_t, uint32_t>>& offsetSize, bool second) {
    std::string b;
    putBe32(b, 0, 1000);
    // The length word counts what follows the first 8 bytes: 1018 - 8 = 1010.
    putBe32(b, 4, 1010);
    putLe16(b, 8, static_cast<uint16_t>(4 * offsetSize.size() + 3));
    for (const auto& [off, size] : offsetSize) {
        // The position is taken before the entry is added, so each pair lands directly behind the
        // one before it.
        const size_t at = b.size();
        putLe32(b, at, second ? size : off);
        putLe32(b, at + 4, second ? off : size);
    }
    // The first resize fills the unused entry places up to byte 1018 with 0xAD, the second adds
    // six zero bytes to complete 16 blocks of 64. The order matters, since each resize fills only
    // the bytes it adds.
    b.resize(1018, static_cast<char>(0xAD));
    b.resize(1024, '\0');
    return b;
}

// The first 8 bytes of a free run. The length leaves out these 8 bytes, so a free run of one
// 64-byte block carries 56. Tests compare only these bytes, because whatever the run held before
// may still follow them.
std::string freeMark(uint32_t runBytes) {
    std::string m;
    putBe32(m, 0, 1001);
    putBe32(m, 4, runBytes - 8);
    return m;
}

// Adds nothing to the base fixture; MemoFaultTest derives from it to run the same setup with
// failing system calls.
class MemoFileTest : public MemoDirTest {};

// ------------------------------------------------------------------ layout of new files and values

TEST_F(MemoFileTest, NewFileIsTheEmptyHeader) {
    const std::string p = path("t.fpt");
    writeFile(p, std::string(5000, 'x'));  // an old file is overwritten
    {
        auto m = MemoFile::create(p);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->blockSize(), 64u);
        EXPECT_EQ(m->name(), p);
        // Read while the file is still open: the header of a new file does not wait for a commit
        // or for the destructor.
        EXPECT_EQ(readFile(p), emptyHeader());  // on disk at once
    }
    EXPECT_EQ(readFile(p), emptyHeader());
}

// 100 bytes of text and the 8-byte head make 108, which rounds up to two blocks of 64. The value
// therefore takes blocks 16 and 17, the next free block becomes 18 and the file ends at 1024 + 128
// = 1152 bytes.
TEST_F(MemoFileTest, FirstValueTakesBlock16AndEndsWithThePadByte) {
    const std::string p = path("t.fpt");
    const std::string v = pattern(100, 0);
    {
        auto m = MemoFile::create(p);
        ASSERT_TRUE(m);
        const auto b = m->write(0, v);
        ASSERT_EQ(b, std::optional<uint32_t>(16));
        EXPECT_EQ(field10(*b), "        16");
        EXPECT_EQ(m->read(16), Value(v));  // seen before anything reaches the disk
    }
    std::string expected = emptyHeader();
    putBe32(expected, 0, 18);   // next free block
    putLe32(expected, 532, 1);  // update counter
    expected += textRun(v);
    // The block above has ended, so the destructor of `m` has written out everything held back; no
    // commit() was called.
    const std::string got = readFile(p);
    ASSERT_EQ(got.size(), 1152u);
    EXPECT_EQ(got, expected);

    for (bool shared : {false, true}) {
        auto m = MemoFile::open(p, MemoKind::FPT, shared, true);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->read(16), Value(v));
        // Block 0 stands for an empty field and reads as an empty text, not as nil.
        EXPECT_EQ(m->read(0), Value(std::string()));
    }
}

// The boundary case of the pad byte: head and text fill the block to the last byte, so a pad byte
// would cost a second block. The value must take one block only, giving next free block 17 and a
// file of 1024 + 64 = 1088 bytes.
TEST_F(MemoFileTest, ValueFillingItsBlockExactlyGetsNoPadByte) {
    const std::string p = path("t.fpt");
    const std::string v = pattern(56, 3);  // 56 + 8 = 64
    {
        auto m = MemoFile::create(p);
        EXPECT_EQ(m->write(0, v), std::optional<uint32_t>(16));
    }
    const std::string got = readFile(p);
    ASSERT_EQ(got.size(), 1088u);
    EXPECT_EQ(be32(got, 0), 17u);
    EXPECT_EQ(got.substr(1024), textRun(v));
    // The last byte of the file belongs to the text itself.
    EXPECT_EQ(got.back(), v.back());
}

TEST_F(MemoFileTest, EmptyTextIntoEmptyFieldChangesNothing) {
    for (bool shared : {false, true}) {
        const std::string p = path(shared ? "s.fpt" : "e.fpt");
        // The file is closed again at once, so that the open below starts from what is on disk.
        MemoFile::create(p).reset();
        {
            auto m = MemoFile::open(p, MemoKind::FPT, shared, false);
            ASSERT_TRUE(m);
            EXPECT_EQ(m->write(0, ""), std::optional<uint32_t>(0));
            EXPECT_EQ(field10(0), "          ");
            EXPECT_TRUE(m->commit());
        }
        // The whole header is compared, so even a changed update counter at offset 532 would fail
        // the test.
        EXPECT_EQ(readFile(p), emptyHeader()) << "shared " << shared;
    }
}

// Freeing the run at the end of the file leaves no free run behind: the next free block goes back
// to its starting value and no lists are created. Only the update counter tells the file from a
// new one, as the write and the freeing count one each.
TEST_F(MemoFileTest, EmptyingTheOnlyValueCutsTheFileBack) {
    const std::string p = path("t.fpt");
    {
        auto m = MemoFile::create(p);
        ASSERT_EQ(m->write(0, pattern(100, 1)), std::optional<uint32_t>(16));
        EXPECT_EQ(m->write(16, ""), std::optional<uint32_t>(0));
    }
    std::string expected = emptyHeader();
    putLe32(expected, 532, 2);
    EXPECT_EQ(readFile(p), expected);
}

// The new value is larger than the old run: 300 + 8 = 308 bytes need five blocks where two were
// used. Because the old run is the last one, it can be given up first and the file grown again
// from block 16, so the reference does not change.
TEST_F(MemoFileTest, ReplacingTheLastValueReusesItsPlace) {
    const std::string p = path("t.fpt");
    const std::string a = pattern(100, 1), b = pattern(300, 2);
    {
        auto m = MemoFile::create(p);
        ASSERT_EQ(m->write(0, a), std::optional<uint32_t>(16));
        EXPECT_EQ(m->write(16, b), std::optional<uint32_t>(16));
    }
    std::string expected = emptyHeader();
    putBe32(expected, 0, 16 + 5);
    // Replacing a value counts as one update, not as a freeing plus a write.
    putLe32(expected, 532, 2);
    expected += textRun(b);
    EXPECT_EQ(readFile(p), expected);
}

// A, B, C of two blocks each; B replaced by a shorter value, then A and the
// new B freed (runs merge), then C freed and the merged run reused entirely
// (lists dropped, file cut).
TEST_F(MemoFileTest, FreeListsFromCreationToDrop) {
    const std::string p = path("t.fpt");
    const std::string a = pattern(100, 1), b = pattern(100, 2), c = pattern(100, 3), b2 = pattern(30, 4);
    // The file stays open through all stages. Each commit() brings the disk up to date so that the
    // bytes can be compared between the steps.
    auto m = MemoFile::create(p);
    ASSERT_EQ(m->write(0, a), std::optional<uint32_t>(16));
    ASSERT_EQ(m->write(0, b), std::optional<uint32_t>(18));
    ASSERT_EQ(m->write(0, c), std::optional<uint32_t>(20));

    // B (blocks 18-19) is freed; the new value needs one block and the
    // smallest run that fits is B's own: block 18, block 19 stays free.
    // The lists (16 blocks each) then go to the end: blocks 22 and 38.
    ASSERT_EQ(m->write(18, b2), std::optional<uint32_t>(18));
    ASSERT_TRUE(m->commit());
    std::string img = emptyHeader() + textRun(a) + textRun(b) + textRun(c);
    // Both lists stand behind C, which ends at block 21: 22 + 16 = 38 is the start of the second
    // list and 38 + 16 = 54 the next free block. The header stores the list positions as byte
    // offsets, not as block numbers.
    putBe32(img, 0, 54);
    putLe32(img, 524, 38 * 64);
    putLe32(img, 528, 22 * 64);
    // Three new values and one replacement make four updates; writing the lists does not count.
    putLe32(img, 532, 4);
    // Block 18 starts at byte 18 * 64 = 1152. Only the 8-byte head and the 30 bytes of text are
    // written there, plus the pad byte in the last place of the block.
    img.replace(1152, 8 + 30, textRun(b2).substr(0, 38));  // old bytes of B stay after it
    img[1152 + 63] = '\0';                                   // pad byte
    // Block 19, at byte 1216, is what remains of B's old run and now carries the mark of a free
    // run of 64 bytes.
    img.replace(1216, 8, freeMark(64));
    img += listRun({{1216, 64}}, false) + listRun({{1216, 64}}, true);
    ASSERT_EQ(readFile(p), img);
    EXPECT_EQ(m->read(16), Value(a));
    EXPECT_EQ(m->read(18), Value(b2));
    EXPECT_EQ(m->read(20), Value(c));

    // Freeing A adds a second entry (sorted by size), then freeing the new
    // B joins both neighbours into one run of four blocks.
    ASSERT_EQ(m->write(16, ""), std::optional<uint32_t>(0));
    ASSERT_TRUE(m->commit());
    img = readFile(p);
    // A's run is larger but starts earlier, so this order, 64 before 128, shows that the entries
    // are sorted by size and not by offset. The lists are rewritten in place at blocks 22 and 38.
    EXPECT_EQ(img.substr(22 * 64, 1024), listRun({{1216, 64}, {1024, 128}}, false));
    EXPECT_EQ(img.substr(38 * 64, 1024), listRun({{1216, 64}, {1024, 128}}, true));
    EXPECT_EQ(img.substr(1024, 8), freeMark(128));
    EXPECT_EQ(le32(img, 532), 5u);

    // The new B is the single block 18, between the free blocks 16-17 and the free block 19. The
    // result is one run from byte 1024 with (2 + 1 + 1) * 64 = 256 bytes, and two entries become
    // one.
    ASSERT_EQ(m->write(18, ""), std::optional<uint32_t>(0));
    ASSERT_TRUE(m->commit());
    img = readFile(p);
    EXPECT_EQ(img.substr(22 * 64, 1024), listRun({{1024, 256}}, false));
    EXPECT_EQ(img.substr(38 * 64, 1024), listRun({{1024, 256}}, true));
    EXPECT_EQ(img.substr(1024, 8), freeMark(256));
    EXPECT_EQ(le32(img, 532), 6u);
    // The lists keep their place at the end, so the file has not shrunk although four blocks in
    // front are free.
    EXPECT_EQ(be32(img, 0), 54u);
    EXPECT_EQ(img.size(), 54u * 64);

    // C joins as well: blocks 16-21 free. A value of exactly six blocks
    // takes them; no free run is left and the lists at the end go.
    ASSERT_EQ(m->write(20, ""), std::optional<uint32_t>(0));
    // 6 * 64 - 8 bytes of text plus the 8-byte head fill six blocks with nothing left over. One
    // byte less would still take the whole run; 64 bytes less would leave a free block, and the
    // lists would have to stay.
    const std::string d = pattern(6 * 64 - 8, 5);
    ASSERT_EQ(m->write(0, d), std::optional<uint32_t>(16));
    m.reset();
    std::string expected = emptyHeader();
    // With both lists gone, D is the last run and the file ends behind block 21. The offsets at
    // 524 and 528 are zero again, since `expected` starts from the empty header.
    putBe32(expected, 0, 22);
    putLe32(expected, 532, 8);
    expected += textRun(d);
    EXPECT_EQ(readFile(p), expected);
}

// The lists take a large free run at the front; freeing the last value then
// also swallows the free run before it, and the file is cut behind both.
TEST_F(MemoFileTest, FreeingTheLastValueAlsoDropsFreeRunsBeforeIt) {
    const std::string p = path("t.fpt");
    auto m = MemoFile::create(p);
    ASSERT_EQ(m->write(0, pattern(2000, 0)), std::optional<uint32_t>(16));  // 32 blocks: 16-47
    ASSERT_EQ(m->write(0, pattern(100, 1)), std::optional<uint32_t>(48));
    ASSERT_EQ(m->write(0, pattern(100, 2)), std::optional<uint32_t>(50));
    ASSERT_EQ(m->write(0, pattern(100, 3)), std::optional<uint32_t>(52));
    ASSERT_EQ(m->write(16, ""), std::optional<uint32_t>(0));  // both lists fit into blocks 16-47
    ASSERT_TRUE(m->commit());
    std::string img = readFile(p);
    // The freed run is split between the lists, blocks 16-31 for the first and 32-47 for the
    // second. Nothing is appended, so the size stays at 54 blocks.
    EXPECT_EQ(le32(img, 528), 16u * 64);
    EXPECT_EQ(le32(img, 524), 32u * 64);
    EXPECT_EQ(img.size(), 54u * 64);

    // Blocks 50-51 become a free run in the middle of the file. Freeing 52-53 then reaches the end
    // of the file, and the end moves back over both runs to block 50.
    ASSERT_EQ(m->write(50, ""), std::optional<uint32_t>(0));
    ASSERT_EQ(m->write(52, ""), std::optional<uint32_t>(0));
    ASSERT_TRUE(m->commit());
    img = readFile(p);
    EXPECT_EQ(be32(img, 0), 50u);
    EXPECT_EQ(img.size(), 50u * 64);
    // The first list run held the old value: between the list and the pad
    // byte its bytes stay as they were.
    EXPECT_EQ(img.substr(16 * 64, 1018), listRun({}, false).substr(0, 1018));
    EXPECT_EQ(img[16 * 64 + 1023], '\0');
    // Here the whole run can be compared: the old value ended at byte 1024 + 8 + 2000 = 3032,
    // before the list's last byte at 3065, so only zeros follow the list.
    EXPECT_EQ(img.substr(32 * 64, 1024), listRun({}, true));
    // Four values written and three freed.
    EXPECT_EQ(le32(img, 532), 7u);
    EXPECT_EQ(m->read(48), Value(pattern(100, 1)));
}

// Bytes past a cut are gone: a run placed there later has zeros between its
// value and its pad byte, in the write-behind cache as on disk.
TEST_F(MemoFileTest, FileCutAndGrownAgainHoldsZerosAfterTheCut) {
    for (bool shared : {false, true}) {
        const std::string p = path(shared ? "s.fpt" : "e.fpt");
        MemoFile::create(p).reset();
        auto m = MemoFile::open(p, MemoKind::FPT, shared, false);
        ASSERT_EQ(m->write(0, pattern(100, 0)), std::optional<uint32_t>(16));
        ASSERT_EQ(m->write(0, pattern(300, 1)), std::optional<uint32_t>(18));
        ASSERT_EQ(m->write(18, ""), std::optional<uint32_t>(0));
        ASSERT_EQ(m->write(0, pattern(20, 2)), std::optional<uint32_t>(18));
        m.reset();
        std::string expected = emptyHeader();
        putBe32(expected, 0, 19);
        // Two writes, one freeing and one more write.
        putLe32(expected, 532, 4);
        EXPECT_EQ(readFile(p), expected + textRun(pattern(100, 0)) + textRun(pattern(20, 2))) << shared;
    }
}

TEST_F(MemoFileTest, NewValueGoesToTheSmallestRunThatFits) {
    const std::string p = path("t.fpt");
    auto m = MemoFile::create(p);
    // 16-17 two blocks, 18 separator, 19-21 three blocks, 22 separator, 23 one block, 24 separator.
    const std::vector<std::pair<size_t, uint32_t>> layout = {{100, 16}, {10, 18}, {150, 19},
                                                             {10, 22}, {50, 23},  {10, 24}};
    // The block number also serves as the seed of the pattern, which lets the separators be
    // recognised later.
    for (const auto& [len, block] : layout)
        ASSERT_EQ(m->write(0, pattern(len, static_cast<char>(block))), std::optional<uint32_t>(block));
    // The separators stay in use, so the freed runs cannot merge, and the one in block 24 keeps
    // block 23 from being cut off at the end of the file. The runs are freed in an order that
    // follows neither size nor position.
    for (uint32_t freed : {19u, 16u, 23u}) ASSERT_EQ(m->write(freed, ""), std::optional<uint32_t>(0));

    // Block 19 has three free blocks and would fit as well; 100 + 8 bytes need two, so the exact
    // fit at 16 is preferred.
    EXPECT_EQ(m->write(0, pattern(100, 'x')), std::optional<uint32_t>(16));  // the two-block run
    EXPECT_EQ(m->write(0, pattern(50, 'y')), std::optional<uint32_t>(23));   // the one-block run
    // 120 + 8 = 128 bytes need exactly two blocks. The only run left is the one of three, so its
    // front is used and block 21 remains free.
    EXPECT_EQ(m->write(0, pattern(120, 'z')), std::optional<uint32_t>(19));  // first two of three
    ASSERT_TRUE(m->commit());
    const std::string img = readFile(p);
    // The position of the list is taken from the header, because this test is about the entries
    // and not about where the lists are placed.
    const uint32_t list = le32(img, 528);
    EXPECT_EQ(img.substr(list, 1024), listRun({{21 * 64, 64}}, false));
    EXPECT_EQ(img.substr(21 * 64, 8), freeMark(64));
    EXPECT_EQ(m->read(18), Value(pattern(10, 18)));
    EXPECT_EQ(m->read(19), Value(pattern(120, 'z')));
}

// A list block has room for 126 entries. With 130 separate free runs of different sizes, the four
// smallest, of one to four blocks, drop out of the lists and those of 5 to 130 blocks stay.
TEST_F(MemoFileTest, MoreThan126FreeRunsKeepTheLargest126) {
    const std::string p = path("t.fpt");
    auto m = MemoFile::create(p);
    // Runs of 1..130 blocks, each followed by a one-block separator.
    std::vector<uint32_t> start(131), sep(131);
    for (uint32_t i = 1; i <= 130; ++i) {
        const auto b = m->write(0, pattern(i * 64 - 8, static_cast<char>(i)));
        ASSERT_TRUE(b);
        start[i] = *b;
        sep[i] = *m->write(0, pattern(20, static_cast<char>(i)));
        // A value of i * 64 - 8 bytes fills i blocks exactly, so its separator must follow
        // directly. This also proves that the runs differ in size by one block each.
        ASSERT_EQ(sep[i], start[i] + i);
    }
    for (uint32_t i = 1; i <= 130; ++i) ASSERT_EQ(m->write(start[i], ""), std::optional<uint32_t>(0));
    ASSERT_TRUE(m->commit());

    const std::string img = readFile(p);
    const uint32_t first = le32(img, 528), second = le32(img, 524);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    // Ascending by size, as the lists store them; byte offsets and byte sizes are the block
    // numbers and counts times 64.
    for (uint32_t i = 5; i <= 130; ++i) entries.emplace_back(start[i] * 64, i * 64);
    EXPECT_EQ(le16(img, first + 8), 4 * 126 + 3);
    // A full list has no 0xAD fill left, so a miscounted entry would show in the last bytes before
    // 1018.
    EXPECT_EQ(img.substr(first, 1024), listRun(entries, false));
    EXPECT_EQ(img.substr(second, 1024), listRun(entries, true));
    for (uint32_t i = 5; i <= 130; ++i) EXPECT_EQ(img.substr(start[i] * 64, 8), freeMark(i * 64)) << i;
    // No live value may have been touched by the marks, the lists or the dropped entries.
    for (uint32_t i = 1; i <= 130; ++i) EXPECT_EQ(m->read(sep[i]), Value(pattern(20, static_cast<char>(i))));
}

// ------------------------------------------------------------------ references

TEST(MemoReference, ParsesRightAlignedNumbersOnly) {
    struct Case {
        std::string field;
        std::optional<uint32_t> block;  // nullopt: corruption naming the table file
    };
    // A NUL in the first place makes the field empty whatever follows, while a NUL after digits is
    // corruption. The literal "\0" is kept apart from "123456789", as the compiler would otherwise
    // read "\012" as one octal escape. 4294967295 is the largest 32-bit number; one more is
    // reported instead of wrapping round to 0.
    const std::vector<Case> cases = {
        {"        16", 16},
        {"16        ", std::nullopt},
        {"          ", 0},
        {std::string("\0\0\0\0\0\0\0\0\0\0", 10), 0},
        {std::string("\0" "123456789", 10), 0},
        {"0000000016", 16},
        {"         0", 0},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"9999999999", std::nullopt},
        {"      1 6 ", std::nullopt},
        {"      -16 ", std::nullopt},
        {"       1a6", std::nullopt},
        {std::string("       16\0", 10), std::nullopt},
        {std::string("\x10\0\0\0", 4), 16},
        {std::string("\0\0\0\0", 4), 0},
        {std::string("\xff\xff\xff\xff", 4), 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        // A new handler for each case, so that the number of records belongs to this field alone.
        RecordingHandler h;
        EXPECT_EQ(MemoFile::parseReference(c.field, "dbf\\T.dbf"), c.block) << '"' << c.field << '"';
        if (c.block) {
            EXPECT_TRUE(h.records.empty());
        } else {
            ASSERT_EQ(h.records.size(), 1u) << c.field;
            const ErrorRecord& r = h.records[0];
            EXPECT_EQ(r.subsystem, "DBFCDX");
            EXPECT_EQ(r.genCode, 32);
            EXPECT_EQ(r.description, "Corruption detected");
            EXPECT_EQ(r.subCode, 1012);
            EXPECT_EQ(r.operation, "dbf\\T.dbf");
        }
    }
}

// Block 0 becomes ten blanks, not a "0". Only the ten-digit number fills the field completely,
// leaving no blank in front.
TEST(MemoReference, FormatsTenDigitsRightAlignedOrFourBytes) {
    // Every count of digits, odd and even, with zeros inside and at the end.
    for (const auto& [block, text] : std::vector<std::pair<uint32_t, const char*>>{
             {0, "          "}, {7, "         7"}, {16, "        16"}, {100, "       100"}, {1000, "      1000"},
             {10203, "     10203"}, {1234567, "   1234567"}, {90000009, "  90000009"}, {4294967295u, "4294967295"}})
        EXPECT_EQ(field10(block), text) << block;
    char f4[4];
    // Four different bytes make a wrong byte order visible: the lowest byte, 0x10, must come
    // first.
    MemoFile::formatReference(0x01020310, f4, 4);
    EXPECT_EQ(std::string(f4, 4), std::string("\x10\x03\x02\x01", 4));
    MemoFile::formatReference(0, f4, 4);
    EXPECT_EQ(std::string(f4, 4), std::string(4, '\0'));
}

// ------------------------------------------------------------------ value types and other kinds

std::string run(uint32_t type, const std::string& payload, uint32_t blockSize = 64) {
    std::string r;
    putBe32(r, 0, type);
    putBe32(r, 4, static_cast<uint32_t>(payload.size()));
    r += payload;
    r.resize((r.size() + blockSize - 1) / blockSize * blockSize, '\0');
    return r;
}

// Gives the lowest n bytes of v, lowest byte first. For example le(0xFFFE, 2) is FE FF; higher
// bytes of v are dropped.
std::string le(uint64_t v, size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

TEST_F(MemoFileTest, ReadsTheFlexFileValueTypes) {
    double d = 1.5;
    uint64_t bits;
    // The bytes of the double are copied into an integer so that le() can write them out; reading
    // the double through an integer pointer would be undefined behaviour.
    std::memcpy(&bits, &d, sizeof d);
    // Neighbouring integer types get the same payload where possible, so that only the type word
    // decides the sign: FE FF reads as -2 under 1012 and as 65534 under 1013. The types with an
    // empty payload carry their value in the type alone. The binary text is given its length of 5,
    // as it starts with a NUL.
    const std::vector<std::pair<std::string, Value>> runs = {
        {run(0, "old text"), Value("old text")},
        {run(1, "text"), Value("text")},
        {run(1007, ""), Value(true)},
        {run(1008, ""), Value(false)},
        {run(1009, le(2451545, 4)), Value(Date{2451545})},
        {run(1010, le(0xFF, 1)), Value(Number::integer(-1))},
        {run(1011, le(0xFF, 1)), Value(Number::integer(255))},
        {run(1012, le(0xFFFE, 2)), Value(Number::integer(-2))},
        {run(1013, le(0xFFFE, 2)), Value(Number::integer(65534))},
        {run(1014, le(0xFFFFFFFB, 4)), Value(Number::integer(-5))},
        {run(1015, le(0xFFFFFFFF, 4)), Value(Number::integer(4294967295LL))},
        {run(1016, le(bits, 8)), Value(Number::floating(1.5))},
        {run(1017, ""), Value(Number::floating(0.0))},
        {run(1002, ""), Value(List{})},
        {run(2, std::string("\0\1bin", 5)), Value(std::string("\0\1bin", 5))},
    };
    std::string img = emptyHeader();
    std::vector<uint32_t> blocks;
    for (const auto& r : runs) {
        // The block number must be taken before the run is appended. The division is exact,
        // because the header and every run end on a 64-byte edge.
        blocks.push_back(static_cast<uint32_t>(img.size() / 64));
        img += r.first;
    }
    putBe32(img, 0, static_cast<uint32_t>(img.size() / 64));
    const std::string p = path("types.fpt");
    writeFile(p, img);
    RecordingHandler h;
    auto m = MemoFile::open(p, MemoKind::FPT, false, true);
    ASSERT_TRUE(m);
    for (size_t i = 0; i < runs.size(); ++i) {
        const Value v = m->read(blocks[i]);
        EXPECT_EQ(v, runs[i].second) << "run " << i;
        // Checked separately from the value, so that a result which compares equal but has another
        // kind is still caught.
        EXPECT_EQ(v.kind(), runs[i].second.kind()) << "run " << i;
    }
    EXPECT_TRUE(h.records.empty());
}

// Each case changes a valid empty header in one or two places. A non-zero low half of the size
// word wins over the high half, so 0x00010040 gives 64; if the low half is zero, the whole word
// counts, so 0x00020000 gives 131072. A size of zero falls back to the alternative at offset 540,
// but only if the FlexFile signature is present. Files of other variants can be opened but not
// written.
TEST_F(MemoFileTest, BlockSizeAndVariantFromTheHeader) {
    struct Case {
        const char* what;
        MemoKind kind;
        uint32_t stored;           // as the kind stores it at offset 4
        bool littleEndian;
        std::string signatureAt8;  // "" keeps "Tessaro"
        bool flexSignature;
        uint16_t alternative;      // offset 540
        uint32_t expected;         // 0: corruption
        bool writable;
    };
    const std::vector<Case> cases = {
        {"FPT 64", MemoKind::FPT, 64, false, "", true, 0, 64, true},
        {"FPT 512", MemoKind::FPT, 512, false, "", true, 0, 512, true},
        {"low 16 bits", MemoKind::FPT, 0x00010040, false, "", true, 0, 64, true},
        {"multiple of 64K", MemoKind::FPT, 0x00020000, false, "", true, 0, 0x20000, true},
        {"exactly 64K", MemoKind::FPT, 0x10000, false, "", true, 0, 0x10000, true},
        {"alternative", MemoKind::FPT, 0, false, "", true, 32, 32, true},
        {"zero", MemoKind::FPT, 0, false, "", true, 0, 0, false},
        {"zero, alternative without FlexFile", MemoKind::FPT, 0, false, "", false, 32, 0, false},
        {"SMT little-endian", MemoKind::SMT, 32, true, "", false, 0, 32, false},
        {"SIx variant", MemoKind::FPT, 64, false, "SIxMemo", true, 0, 64, false},
        {"CLIP variant", MemoKind::FPT, 64, false, "Made by CLIP", true, 0, 64, false},
        {"no FlexFile signature", MemoKind::FPT, 64, false, "", false, 0, 64, false},
        {"block size 1", MemoKind::FPT, 1, false, "", true, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string img = emptyHeader();
        if (c.littleEndian) putLe32(img, 4, c.stored);
        else putBe32(img, 4, c.stored);
        // The replaced length equals the new length, so the text overwrites bytes of the header
        // and does not shift those behind it.
        if (!c.signatureAt8.empty()) img.replace(8, c.signatureAt8.size(), c.signatureAt8);
        if (!c.flexSignature) img.replace(512, 10, std::string(10, '\0'));
        putLe16(img, 540, c.alternative);
        // Next free block: right after the header, whatever the block size.
        const uint32_t bs = c.expected ? c.expected : 64;
        // The header's 1024 bytes rounded up to whole blocks: 16 for blocks of 64 bytes, 1024 for
        // blocks of one byte, and 1 for blocks of 64K or more.
        putBe32(img, 0, static_cast<uint32_t>((1024 + bs - 1) / bs));
        const std::string p = path("v.fpt");
        writeFile(p, img);
        RecordingHandler h;
        auto m = MemoFile::open(p, c.kind, false, false);
        // Without a usable block size the open itself fails: no object is returned and one
        // corruption error names the memo file.
        if (c.expected == 0) {
            EXPECT_FALSE(m);
            ASSERT_EQ(h.records.size(), 1u);
            EXPECT_EQ(h.records[0].subCode, 1012);
            EXPECT_EQ(h.records[0].operation, p);
            continue;
        }
        ASSERT_TRUE(m);
        EXPECT_EQ(m->blockSize(), c.expected);
        const auto b = m->write(0, "abc");
        EXPECT_EQ(b.has_value(), c.writable);
        if (c.writable) {
            EXPECT_TRUE(h.records.empty());
            EXPECT_EQ(m->read(*b), Value("abc"));
        } else {
            // Writing to a variant that is only read raises a write error and returns no block
            // number; the open before it raised nothing, as this is the only record.
            ASSERT_EQ(h.records.size(), 1u);
            EXPECT_EQ(h.records[0].subCode, 1011);
        }
    }
}

// Three ways in which a value can end, one per block. Block 1 ends at the 0x1A marks, block 2
// carries a length, and block 3 has neither and runs to the end of the file.
TEST_F(MemoFileTest, DbtFilesHave512ByteBlocks) {
    std::string img(512, '\0');
    img[0] = 3;  // next free block of a dBASE III file: not read
    img += "old text\x1a\x1a";
    img.resize(1024, '\0');
    // The length after the four marker bytes includes the 8-byte head, so 8 + 5 stands for the
    // five characters of "dB IV".
    std::string d4 = std::string("\xff\xff\x08\x00", 4) + le(8 + 5, 4) + "dB IV";
    img += d4;
    img.resize(1536, '\0');
    img += "no end mark";
    const std::string p = path("t.dbt");
    writeFile(p, img);
    auto m = MemoFile::open(p, MemoKind::DBT, false, true);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->blockSize(), 512u);
    EXPECT_EQ(m->read(1), Value("old text"));
    EXPECT_EQ(m->read(2), Value("dB IV"));
    EXPECT_EQ(m->read(3), Value("no end mark"));
}

// ------------------------------------------------------------------ errors on create and open

TEST_F(MemoFileTest, MissingFileRaisesOpenError) {
    RecordingHandler h;
    EXPECT_FALSE(MemoFile::open(path("missing.fpt"), MemoKind::FPT, false, false));
    ASSERT_EQ(h.records.size(), 1u);
    const ErrorRecord& r = h.records[0];
    EXPECT_EQ(r.subsystem, "DBFCDX");
    EXPECT_EQ(r.genCode, 21);
    EXPECT_EQ(r.description, "Open error");
    EXPECT_EQ(r.subCode, 1002);
    EXPECT_EQ(r.operation, path("missing.fpt"));
    EXPECT_EQ(r.osCode, 2);
    EXPECT_TRUE(r.canRetry);
    EXPECT_TRUE(r.canDefault);
}

TEST_F(MemoFileTest, CreateErrorAllowsRetryButNoDefault) {
    // The folder "sub" does not exist yet, which is what makes the create fail.
    const std::string p = path("sub/t.fpt");
    {
        // The handler answers Default although the error does not offer it, so create() throws
        // ErrorBreak and does not return an empty pointer.
        RecordingHandler h(ErrorAnswer::Default);
        EXPECT_THROW(MemoFile::create(p), ErrorBreak);
        ASSERT_EQ(h.records.size(), 1u);
        const ErrorRecord& r = h.records[0];
        EXPECT_EQ(r.genCode, 20);
        EXPECT_EQ(r.description, "Create error");
        EXPECT_EQ(r.subCode, 1005);
        EXPECT_EQ(r.operation, p);
        EXPECT_NE(r.osCode, 0);
        EXPECT_TRUE(r.canRetry);
        EXPECT_FALSE(r.canDefault);
    }
    // Retry repeats the create: after the folder appears it succeeds.
    int calls = 0;
    // The handler removes the cause before it answers Retry. If the create were not repeated, or
    // repeated without need, the count of calls or the result would differ.
    ScopedErrorHandler h([&](const ErrorRecord&) {
        ++calls;
        std::filesystem::create_directory(dir_ / "sub");
        return ErrorAnswer::Retry;
    });
    EXPECT_TRUE(MemoFile::create(p));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(readFile(p), emptyHeader());
}

// ------------------------------------------------------------------ shared use

// One sequence of operations: (field slot, value). Slots hold block numbers.
using Ops = std::vector<std::pair<size_t, std::string>>;

// The same seed gives the same operations, so separate files can be put through identical
// histories. About one operation in five has length 0 and frees its slot; the others are shorter
// than maxLen and can be empty by chance too. The raw generator output is used because the
// standard fixes its values, unlike those of the library's distributions.
Ops randomOps(unsigned seed, size_t count, size_t slots, size_t maxLen) {
    std::mt19937 gen(seed);
    Ops ops;
    for (size_t i = 0; i < count; ++i) {
        const size_t slot = gen() % slots;
        const size_t len = gen() % 5 == 0 ? 0 : gen() % maxLen;
        ops.emplace_back(slot, pattern(len, static_cast<char>(gen() % 26)));
    }
    return ops;
}

// Runs the operations, taking the memo file for each from `pick`, and checks
// every value after each step.
template <class Pick>
void runOps(const Ops& ops, size_t slots, Pick pick) {
    // Every slot starts as an empty field, reference 0, which matches the empty text in `values`.
    std::vector<uint32_t> blocks(slots, 0);
    std::vector<std::string> values(slots);
    for (size_t i = 0; i < ops.size(); ++i) {
        const auto& [slot, value] = ops[i];
        MemoFile& m = pick(i);
        const auto b = m.write(blocks[slot], value);
        ASSERT_TRUE(b) << "op " << i;
        // A write may move the value to another run, so the returned reference must replace the
        // old one before the slot is used again.
        blocks[slot] = *b;
        values[slot] = value;
        // The complete read-back of all slots happens at every 37th operation and once more after
        // the last; the steps between only check that the write succeeded.
        if (i % 37 == 0 || i + 1 == ops.size()) {
            for (size_t s = 0; s < slots; ++s)
                ASSERT_EQ(m.read(blocks[s]), Value(values[s])) << "op " << i << " slot " << s;
        }
    }
}

// The same operations go once through one exclusive file and once through two shared handles
// taking turns. The results must match byte for byte, which requires each shared handle to pick up
// the free lists, next free block and counter that the other one left.
TEST_F(MemoFileTest, TwoSharedWritersAgreeWithOneExclusiveWriter) {
    // Large enough for the file to pass the write-behind limit of 4 MiB.
    const size_t slots = 300;
    const Ops ops = randomOps(7, 1500, slots, 50000);
    const std::string ex = path("ex.fpt"), sh = path("sh.fpt");
    RecordingHandler h(ErrorAnswer::Break);
    {
        auto m = MemoFile::create(ex);
        runOps(ops, slots, [&](size_t) -> MemoFile& { return *m; });
    }
    MemoFile::create(sh).reset();
    {
        auto a = MemoFile::open(sh, MemoKind::FPT, true, false);
        auto b = MemoFile::open(sh, MemoKind::FPT, true, false);
        ASSERT_TRUE(a && b);
        // Even operations go to `a`, odd ones to `b`, so a value is often replaced or read through
        // a handle that did not write it.
        runOps(ops, slots, [&](size_t i) -> MemoFile& { return i % 2 ? *b : *a; });
    }
    EXPECT_TRUE(h.records.empty());
    const std::string exBytes = readFile(ex), shBytes = readFile(sh);
    EXPECT_EQ(exBytes.size(), shBytes.size());
    // Compared as a truth value, since a failing EXPECT_EQ would print megabytes of binary data.
    EXPECT_TRUE(exBytes == shBytes);
    // Guards the test itself: without free runs or without enough data, equal files would prove
    // little.
    EXPECT_NE(le32(exBytes, 528), 0u);  // the sequence did leave free runs
    EXPECT_GT(exBytes.size(), 5u << 20);
}

TEST_F(MemoFileTest, AppendedValuesWrittenBehindGiveTheBytesOfDirectWrites) {
    // The export's case: short values appended one after the other, passing
    // the write-behind limit many times and crossing page edges.
    const std::string ex = path("ex.fpt"), sh = path("sh.fpt");
    std::vector<std::string> values;
    // 7919 modulo 301 varies the length from 0 to 300 letters, and the number appended keeps each
    // value non-empty and different. For i = 1 that is 93 letters 'b' and "1", 94 bytes, which
    // with the head take two blocks.
    for (size_t i = 0; i < 20000; ++i)
        values.push_back(std::string(i * 7919 % 301, static_cast<char>('a' + i % 26)) + std::to_string(i));
    RecordingHandler h(ErrorAnswer::Break);
    std::vector<uint32_t> blocks;
    {
        auto m = MemoFile::create(ex);
        for (const std::string& v : values) {
            const auto b = m->write(0, v);
            ASSERT_TRUE(b);
            blocks.push_back(*b);
        }
        // Read back before and after the commit, through the cache and the file.
        for (size_t i = 0; i < values.size(); i += 997) EXPECT_EQ(m->read(blocks[i]), Value(values[i]));
        ASSERT_TRUE(m->commit());
    }
    MemoFile::create(sh).reset();
    {
        auto m = MemoFile::open(sh, MemoKind::FPT, true, false);
        ASSERT_TRUE(m);
        // The references must agree too, not only the final bytes: each value has to land in the
        // same block as in the exclusive run.
        for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(m->write(0, values[i]), blocks[i]) << i;
    }
    EXPECT_TRUE(h.records.empty());
    const std::string exBytes = readFile(ex), shBytes = readFile(sh);
    EXPECT_GT(exBytes.size(), 2u << 20);
    EXPECT_EQ(exBytes.size(), shBytes.size());
    EXPECT_TRUE(exBytes == shBytes);
}

// Each child works on eight values of its own and reads all of them back after every write. A run
// given to both processes, or a list updated from an outdated copy, would show up as a changed
// value in one of them.
TEST_F(MemoFileTest, TwoProcessesWritingAtOnceKeepTheFileConsistent) {
    const std::string p = path("t.fpt");
    MemoFile::create(p).reset();
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = ::fork();
        ASSERT_GE(kids[k], 0);
        if (kids[k] == 0) {
            int status = 0;
            try {
                ScopedErrorHandler h([](const ErrorRecord&) { return ErrorAnswer::Break; });
                // Opened after the fork, so that each process has its own file handle and does not
                // share one inherited from the parent.
                auto m = MemoFile::open(p, MemoKind::FPT, true, false);
                std::vector<uint32_t> blocks(8, 0);
                std::vector<std::string> values(8);
                // Different seeds, so that the two children do not go through the same sequence.
                std::mt19937 gen(100 + k);
                for (int i = 0; i < 400 && status == 0; ++i) {
                    const size_t slot = gen() % 8;
                    values[slot] = gen() % 4 == 0 ? "" : pattern(gen() % 700, static_cast<char>(k * 13 + i));
                    // value() throws if the write returned no block, which ends the child with
                    // status 3. Status 2 means that a value read back differs.
                    blocks[slot] = m->write(blocks[slot], values[slot]).value();
                    for (size_t s = 0; s < 8; ++s)
                        if (m->read(blocks[s]) != Value(values[s])) status = 2;
                }
            } catch (const std::exception&) {
                status = 3;
            }
            ::_exit(status);
        }
    }
    for (pid_t kid : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(kid, &status, 0), kid);
        // False if the child was ended by a signal; its exit status would then mean nothing.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // The lists left behind are sound: another write reads and checks them.
    RecordingHandler h;
    auto m = MemoFile::open(p, MemoKind::FPT, false, false);
    EXPECT_TRUE(m->write(0, "after"));
    EXPECT_TRUE(h.records.empty());
}

// Records the byte-range locks asked for at the memo lock byte.
class LockRecorder : public os::SysCalls {
public:
    struct Call {
        bool lock;
        os::LockKind kind;
        bool wait;
        // Lets whole vectors of calls be compared with EXPECT_EQ.
        bool operator==(const Call&) const = default;
    };
    int lock(int fd, uint64_t off, uint64_t len, os::LockKind kind, bool wait) override {
        if (off == 0) {
            EXPECT_EQ(len, 1u);
            calls.push_back({true, kind, wait});
        }
        return SysCalls::lock(fd, off, len, kind, wait);
    }
    int unlock(int fd, uint64_t off, uint64_t len) override {
        if (off == 0) {
            EXPECT_EQ(len, 1u);
            // An unlock has no kind and no wait flag; the fixed values here are the ones the
            // expected lists must use as well.
            calls.push_back({false, os::LockKind::Read, false});
        }
        return SysCalls::unlock(fd, off, len);
    }
    std::vector<Call> calls;
};

TEST_F(MemoFileTest, SharedFilesLockByteZeroExclusiveFilesDoNot) {
    const std::string p = path("t.fpt");
    MemoFile::create(p).reset();
    // Installed after the file was created, so the locks of create() are not part of the record.
    LockRecorder rec;
    os::SysCalls* prev = os::setSysCalls(&rec);
    using C = LockRecorder::Call;
    {
        auto m = MemoFile::open(p, MemoKind::FPT, true, false);
        // Opening takes one shared lock, waiting for it if necessary, and gives it back before
        // open() returns.
        EXPECT_EQ(rec.calls, (std::vector<C>{{true, os::LockKind::Read, true}, {false, os::LockKind::Read, false}}));
        rec.calls.clear();
        EXPECT_EQ(m->write(0, "x"), std::optional<uint32_t>(16));
        // One exclusive lock covers the whole write, from the first look at the lists to the last
        // change; separate locks for reading and writing would show up as extra pairs.
        EXPECT_EQ(rec.calls, (std::vector<C>{{true, os::LockKind::Write, true}, {false, os::LockKind::Read, false}}));
        rec.calls.clear();
        EXPECT_EQ(m->read(16), Value("x"));
        // Reading a value takes no lock even in shared mode.
        EXPECT_TRUE(rec.calls.empty());
    }
    {
        auto m = MemoFile::open(p, MemoKind::FPT, false, false);
        EXPECT_EQ(m->write(16, "y"), std::optional<uint32_t>(16));
        EXPECT_EQ(m->read(16), Value("y"));
    }
    // The record was last cleared before the shared read, so this also covers closing the shared
    // file, besides all work on the exclusive one.
    EXPECT_TRUE(rec.calls.empty());
    // The recorder is a local object, so the former calls must be back in place before it goes out
    // of scope.
    os::setSysCalls(prev);
}

// ------------------------------------------------------------------ I/O faults

// Fails writes or reads once armed: a short transfer of half the bytes.
class FaultyCalls : public os::SysCalls {
public:
    int failWrites = 0;  // number of writes to fail
    int failReads = 0;
    long long pwrite(int fd, const void* buf, size_t n, uint64_t off) override {
        if (failWrites > 0) {
            --failWrites;
            // Half of the bytes really reach the file and the smaller count is returned without an
            // error code, so the caller has to compare counts to notice it.
            return SysCalls::pwrite(fd, buf, n / 2, off);
        }
        return SysCalls::pwrite(fd, buf, n, off);
    }
    long long pread(int fd, void* buf, size_t n, uint64_t off) override {
        if (failReads > 0) {
            --failReads;
            // A failed read transfers nothing: it returns -1 with EIO, where a failed write
            // returns a short count.
            errno = EIO;
            return -1;
        }
        return SysCalls::pread(fd, buf, n, off);
    }
};

class MemoFaultTest : public MemoFileTest {
protected:
    void SetUp() override {
        MemoFileTest::SetUp();
        // The hook holds a pointer to a member of the fixture, so TearDown has to restore the
        // former calls before the fixture is destroyed. It does so before the base class cleans
        // up, which therefore never meets an armed fault.
        prev_ = os::setSysCalls(&faults_);
    }
    void TearDown() override {
        os::setSysCalls(prev_);
        MemoFileTest::TearDown();
    }
    FaultyCalls faults_;
    os::SysCalls* prev_ = nullptr;
};

void expectWriteError(const std::vector<ErrorRecord>& records, const std::string& name) {
    // ASSERT leaves only this helper, not the calling test, but it keeps the access to records[0]
    // from running on an empty vector.
    ASSERT_EQ(records.size(), 1u);
    const ErrorRecord& r = records[0];
    EXPECT_EQ(r.subsystem, "DBFCDX");
    EXPECT_EQ(r.genCode, 24);
    EXPECT_EQ(r.description, "Write error");
    EXPECT_EQ(r.subCode, 1011);
    EXPECT_EQ(r.operation, name);
    EXPECT_TRUE(r.canDefault);
}

// In shared mode nothing is held back, so the fault surfaces in write() itself, which returns no
// block after the Default answer.
TEST_F(MemoFaultTest, ShortWriteInSharedModeRaisesWriteError) {
    const std::string p = path("t.fpt");
    MemoFile::create(p).reset();
    auto m = MemoFile::open(p, MemoKind::FPT, true, false);
    RecordingHandler h(ErrorAnswer::Default);
    faults_.failWrites = 1;
    EXPECT_EQ(m->write(0, pattern(100, 0)), std::nullopt);
    expectWriteError(h.records, p);
}

TEST_F(MemoFaultTest, RetryRepeatsTheFailedWrite) {
    const std::string p = path("t.fpt");
    MemoFile::create(p).reset();
    const std::string v = pattern(100, 0);
    {
        auto m = MemoFile::open(p, MemoKind::FPT, true, false);
        RecordingHandler h(ErrorAnswer::Retry);
        // Two failures give two errors, each answered with Retry, and the third attempt goes
        // through. The file must then look as if nothing had failed: the counter is 1, and the
        // half-written bytes are overwritten.
        faults_.failWrites = 2;
        EXPECT_EQ(m->write(0, v), std::optional<uint32_t>(16));
        EXPECT_EQ(h.records.size(), 2u);
    }
    std::string expected = emptyHeader();
    putBe32(expected, 0, 18);
    putLe32(expected, 532, 1);
    EXPECT_EQ(readFile(p), expected + textRun(v));
}

// For an exclusive file write() succeeds from memory and the fault appears only at the commit. A
// failed commit must keep the data, since the second one has to produce the complete file.
TEST_F(MemoFaultTest, WritesHeldBackFailOnCommitAndCanBeCommittedLater) {
    const std::string p = path("t.fpt");
    auto m = MemoFile::create(p);
    const std::string v = pattern(100, 0);
    ASSERT_EQ(m->write(0, v), std::optional<uint32_t>(16));
    {
        RecordingHandler h(ErrorAnswer::Default);
        faults_.failWrites = 1;
        EXPECT_FALSE(m->commit());
        expectWriteError(h.records, p);
    }
    EXPECT_TRUE(m->commit());
    std::string expected = emptyHeader();
    putBe32(expected, 0, 18);
    putLe32(expected, 532, 1);
    EXPECT_EQ(readFile(p), expected + textRun(v));
}

TEST_F(MemoFaultTest, DestructorReportsALostFlushWithoutThrowing) {
    const std::string p = path("t.fpt");
    auto m = MemoFile::create(p);
    ASSERT_TRUE(m->write(0, pattern(100, 0)));
    // Enough failures to outlast any write the destructor makes, so the data cannot reach the disk
    // on a later attempt.
    faults_.failWrites = 100;
    testing::internal::CaptureStderr();
    // Destructors are noexcept by default, so an exception leaving this one would end the program.
    // The loss is reported on stderr with the file's name instead.
    EXPECT_NO_THROW(m.reset());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("t.fpt"), std::string::npos);
}

TEST_F(MemoFaultTest, FailedReadRaisesReadErrorAndDefaultsToNil) {
    const std::string p = path("t.fpt");
    {
        auto m = MemoFile::create(p);
        ASSERT_TRUE(m->write(0, "value"));
    }
    auto m = MemoFile::open(p, MemoKind::FPT, true, false);
    RecordingHandler h(ErrorAnswer::Default);
    // Armed after the open, so that reading the header succeeds and the fault hits the read of the
    // value.
    faults_.failReads = 1;
    EXPECT_TRUE(m->read(16).isNil());
    ASSERT_EQ(h.records.size(), 1u);
    EXPECT_EQ(h.records[0].genCode, 23);
    EXPECT_EQ(h.records[0].description, "Read error");
    EXPECT_EQ(h.records[0].subCode, 1010);
    EXPECT_EQ(h.records[0].operation, p);
    // The error record carries the translated code, not the raw errno value.
    EXPECT_EQ(h.records[0].osCode, os::osErrorCode(EIO));
    EXPECT_EQ(m->read(16), Value("value"));  // the next read works again
}

}  // namespace
}  // namespace pelorix
