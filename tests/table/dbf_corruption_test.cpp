// Malformed table files: every one raises "Corruption detected" (or opens as
// specified) and nothing reads or writes outside a buffer. Run under ASan.
#include "table_test_support.h"

#include <random>

namespace pelorix::tabletest {
namespace {

using CorruptionTest = TableTest;

// Takes the file by value and patches the 16-bit header length at offset 8, so the caller's good
// copy stays intact for the next case.
std::string withHlen(std::string f, uint16_t hlen) {
    putLe16(f, 8, hlen);
    return f;
}

// One damaged file and the canRetry value its error should carry.
struct Bad {
    std::string what;
    std::string bytes;
    bool retry;  // header / short descriptor read: retry allowed
};

TEST_F(CorruptionTest, MalformedFilesRaiseCorruptionDetected) {
    const std::string good = tableFile(0x03, {descriptor("A", 'C', 3), descriptor("N", 'N', 4, 1)}, 8,
                                       {" abc 1.5", " def 2.5"});
    std::string visual = good;
    visual[0] = 0x30;
    // Most cases change one thing in a sound file. Where a field length is wrong, the stated
    // record length still matches it (T of length 5 goes with 6, one byte more for the deletion
    // flag), so the refusal comes from the field and not from a mismatch. Length 65535 points far
    // past the end of this small file, which makes it a short read and so retryable, unlike
    // lengths too small to hold a descriptor. The record that is too long needs 1 + 65535 + 2 =
    // 65538 bytes.
    std::vector<Bad> cases = {
        {"empty file", "", true},
        {"31 bytes", good.substr(0, 31), true},
        {"version 0x00", std::string(1, '\0') + good.substr(1), true},
        {"version 0xFF", std::string(1, '\xFF') + good.substr(1), true},
        {"version 0x05", std::string(1, '\x05') + good.substr(1), true},
        {"enciphered 0x06 (refused)", std::string(1, '\x06') + good.substr(1), true},
        {"enciphered 0xF6 (refused)", std::string(1, '\xF6') + good.substr(1), true},
        {"header length 0", withHlen(good, 0), false},
        {"header length 31", withHlen(good, 31), false},
        {"header length 33", withHlen(good, 33), false},
        {"header length 63", withHlen(good, 63), false},
        {"header length 65535", withHlen(good, 65535), true},
        {"no descriptors", tableFile(0x03, {}, 1, {}), false},
        {"unknown letter", tableFile(0x03, {descriptor("A", 'X', 3)}, 4, {}), false},
        {"zero letter", tableFile(0x03, {descriptor("A", '\0', 3)}, 4, {}), false},
        {"T of length 5", tableFile(0x03, {descriptor("A", 'T', 5)}, 6, {}), false},
        {"B of length 7", tableFile(0x03, {descriptor("A", 'B', 7)}, 8, {}), false},
        {"B of length 10 in a standard table", tableFile(0x03, {descriptor("A", 'B', 10)}, 11, {}), false},
        {"8 of length 4", tableFile(0x03, {descriptor("A", '8', 4)}, 5, {}), false},
        {"O of length 9", tableFile(0x03, {descriptor("A", 'O', 9)}, 10, {}), false},
        {"@ of length 4", tableFile(0x03, {descriptor("A", '@', 4)}, 5, {}), false},
        {"= of length 0", tableFile(0x03, {descriptor("A", '=', 0)}, 1, {}), false},
        {"^ of length 9", tableFile(0x03, {descriptor("A", '^', 9)}, 10, {}), false},
        {"+ of length 8", tableFile(0x03, {descriptor("A", '+', 8)}, 9, {}), false},
        {"0 with another name", tableFile(0x03, {descriptor("A", '0', 1)}, 2, {}), false},
        {"empty field name", tableFile(0x03, {descriptor("", 'C', 3)}, 4, {}), false},
        {"record longer than 65535",
         tableFile(0x03, {descriptor("A", 'C', 0xFF, 0xFF), descriptor("B", 'C', 2)}, 0, {}), false},
        {"visual T of length 3", tableFile(0x30, {descriptor("A", 'T', 3)}, 4, {}), false},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("bad.dbf"), c.bytes);
        // Cleared for each case, so the count of one below belongs to this open alone.
        errors.clear();
        EXPECT_FALSE(DBUSEAREA(true, "DBFCDX", "bad"));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].subsystem, "DBFCDX");
        EXPECT_EQ(errors[0].genCode, 32);
        EXPECT_EQ(errors[0].description, "Corruption detected");
        EXPECT_EQ(errors[0].subCode, 1012);
        EXPECT_EQ(errors[0].operation, "bad.dbf");
        EXPECT_EQ(errors[0].canRetry, c.retry);
        EXPECT_TRUE(errors[0].canDefault);
        // No fields means that the failed open left no table in the current area.
        EXPECT_EQ(FCOUNT(), 0);
        EXPECT_EQ(bytes("bad.dbf"), c.bytes) << "a refused file is left as it was";
    }
}

TEST_F(CorruptionTest, OddButValidFilesOpenAsSpecified) {
    // descriptor list ended by the header length without a terminator
    std::string f = header(0x03, 0, 64, 4) + descriptor("A", 'C', 3) + " abc";
    // Header length 64 is 32 bytes plus one descriptor of 32, which leaves no room for a
    // terminator. The four bytes that follow are the first record.
    writeFile(path("noterm.dbf"), f);
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "noterm"));
    EXPECT_EQ(LASTREC(), 1);
    EXPECT_EQ(FIELDGET(1).text(), "abc");
    DBCLOSEAREA();
    // stored record length and count are ignored; lengths are fixed by letter
    f = tableFile(0x03, {descriptor("D", 'D', 5), descriptor("L", 'L', 7), descriptor("I", 'I', 6)}, 999,
                  {std::string(" 20240131T") + std::string("\x2A\0\0\0", 4)}, 77);
    writeFile(path("fixed.dbf"), f);
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "fixed"));
    EXPECT_EQ(LASTREC(), 1);
    EXPECT_EQ(dbRecordLength(), 14u);
    EXPECT_EQ(FIELDGET(2).logical(), true);
    EXPECT_EQ(FIELDGET(3).toInt(), 42);
    DBCLOSEAREA();
    // a header length larger than the descriptors: records start there
    f = header(0x03, 0, 200, 2) + descriptor("A", 'C', 1) + std::string("\x0D", 1);
    f.resize(200, '\0');
    f += " x y";
    // The descriptors end at byte 64 and the terminator follows, but the records begin at 200. Two
    // records of two bytes lie there, and the last one holds "y".
    writeFile(path("gap.dbf"), f);
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "gap"));
    EXPECT_EQ(LASTREC(), 2);
    DBGOBOTTOM();
    EXPECT_EQ(FIELDGET(1).text(), "y");
    DBCLOSEAREA();
    // a record count far beyond the file is not used
    f = tableFile(0x03, {descriptor("A", 'C', 1)}, 2, {" q"}, 0xFFFFFFF0u);
    // One record of two bytes follows the header, so the count is 1 although the header claims
    // 0xFFFFFFF0.
    writeFile(path("count.dbf"), f);
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "count"));
    EXPECT_EQ(LASTREC(), 1);
    EXPECT_TRUE(errors.empty());
}

// Random damage to a valid file: the open either succeeds or raises
// "Corruption detected"; reading every field of every record never touches
// memory outside its buffers (checked by the sanitizer builds).
TEST_F(CorruptionTest, RandomDamageNeverCrashes) {
    // The starting file has fields of many types, so that damage can reach their different
    // decoders. Each record is 49 bytes: 21 of flag and text (1 + 5 + 6 + 8 + 1), then 28 of
    // binary fields (4 + 8 + 8 + 8).
    const std::string good =
        tableFile(0x03,
                  {descriptor("C", 'C', 5), descriptor("N", 'N', 6, 2), descriptor("D", 'D', 8),
                   descriptor("L", 'L', 1), descriptor("I", 'I', 4), descriptor("B", 'B', 8, 2),
                   descriptor("T", 'T', 8), descriptor("Y", 'Y', 8, 4)},
                  1 + 5 + 6 + 8 + 1 + 4 + 8 + 8 + 8,
                  {std::string(" hello  1.5020240101T") + std::string(28, '\x01'),
                   std::string("*world-12.3420241231F") + std::string(28, '\xFF')});
    // The fixed seed repeats the same damage on each run, so an iteration number in a failure
    // message is enough to find the file again.
    std::mt19937 rng(12345);
    int opened = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        std::string f = good;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // The position is taken from the current size, which an earlier edit may have cut. The
            // size must not be 0 here, since the remainder would be undefined.
            const size_t at = rng() % f.size();
            switch (rng() % 4) {
                case 0: f[at] = static_cast<char>(rng()); break;
                case 1: f[at] ^= static_cast<char>(1u << (rng() % 8)); break;
                // Cuts the file at the position; position 0 leaves nothing.
                case 2: f.resize(at); break;
                default:
                    // header fields that size buffers
                    if (f.size() >= 12) putLe16(f, 8 + 2 * (rng() % 2), static_cast<uint16_t>(rng()));
                    break;
            }
            // Ends the edits, not the iteration: the empty file is still written and opened.
            if (f.empty()) break;
        }
        writeFile(path("fz.dbf"), f);
        errors.clear();
        bool ok = false;
        try {
            ok = DBUSEAREA(true, "DBFCDX", "fz");
        } catch (const ErrorBreak&) {
            // A bad file should make the open return false with an error recorded, so an exception
            // at this point is a failure. Breaks are tolerated later, while fields are read.
            ADD_FAILURE() << "open broke at iteration " << iter;
        }
        if (!ok) {
            ASSERT_FALSE(errors.empty()) << iter;
            // The last recorded error is the one judged, as an open may record more than one.
            const ErrorRecord& r = errors.back();
            const bool corrupt = r.genCode == 32 && r.subCode == 1012;
            const bool memoMissing = r.genCode == 21 && r.subCode == 1002;  // damage made a memo field
            EXPECT_TRUE(corrupt || memoMissing) << iter << " " << describe(r);
            // A refused open has no table to read or close.
            continue;
        }
        ++opened;
        try {
            for (DBGOTOP(); !EOF(); DBSKIP()) {
                // The values are dropped because damaged bytes have no expected result; the
                // reading itself is the test.
                for (int k = 1; k <= FCOUNT(); ++k) FIELDGET(k);
                DELETED();
            }
            // Reaches the last record directly rather than by skipping, so the position is also
            // worked out from the record count.
            DBGOBOTTOM();
            for (int k = 1; k <= FCOUNT(); ++k) FIELDGET(k);
        } catch (const ErrorBreak&) {
            // a memo reference or a read error may break; no crash is what counts
        }
        DBCLOSEAREA();
    }
    // Guards against a test that proves nothing: if nearly all 3000 files were refused, the
    // reading loop would hardly run.
    EXPECT_GT(opened, 100);
}

}  // namespace
}  // namespace pelorix::tabletest
