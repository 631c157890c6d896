// Damaged memo files: every case raises its error record, the operation ends
// with its default result, nothing is read or written out of bounds and a
// failed write leaves the file as it was.
#include "table/memo_file.h"

#include "memo_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelorix {
namespace {

using namespace memotest;

// A file with values at blocks 16 (A) and 20 (C), a one-block value at 18,
// block 19 free, the free list at block 22 (byte 1408) and the second list at
// block 38 (byte 2432); next free block 54.
constexpr uint32_t kFreeList = 1408, kSecondList = 2432, kFileSize = 54 * 64;

// Builds the image the cases damage. Blocks have 64 bytes and the header takes the first 16. A
// value of 100 bytes plus its 8-byte head needs two blocks, giving 16, 18 and 20. Rewriting 18
// with 30 bytes needs one, so block 19 is freed and the two lists of 16 blocks each are placed
// behind the values.
std::string baseFile(const std::string& p) {
    auto m = MemoFile::create(p);
    // The first argument of write is the block of the old value, 0 for none; the result is the
    // block where the new one is stored.
    EXPECT_EQ(m->write(0, pattern(100, 1)), std::optional<uint32_t>(16));
    EXPECT_EQ(m->write(0, pattern(100, 2)), std::optional<uint32_t>(18));
    EXPECT_EQ(m->write(0, pattern(100, 3)), std::optional<uint32_t>(20));
    EXPECT_EQ(m->write(18, pattern(30, 4)), std::optional<uint32_t>(18));
    // The file must be closed before its bytes are read back.
    m.reset();
    const std::string img = readFile(p);
    EXPECT_EQ(img.size(), kFileSize);
    // The header holds the two list offsets as little-endian byte positions. The cases patch fixed
    // places, so a changed layout should fail here first.
    EXPECT_EQ(le32(img, 528), kFreeList);
    EXPECT_EQ(le32(img, 524), kSecondList);
    return img;
}

// The step in which the damage must be noticed. Read and Write cases require that the open before
// them succeeds.
enum class Op { Open, Read, Write };

// One kind of damage with its expected outcome. The function edits an image in memory, and an
// empty one means the sound file is used with a bad block number.
struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    Op op;
    uint32_t block;  // read: the block; write: the old block
    int subCode;     // expected error, 0: none
};

// A value starts with its type and length, both big-endian, followed by the data. C begins at byte
// 1280 and its data at 1288, so 3456 - 1288 = 2168 bytes is the longest length that still fits,
// and one more is the first that must fail. The pair of cases pins this limit from both sides.
const std::vector<Case>& cases() {
    // A list block has its type at +0, a count field at +8 and entries from +10, each a byte
    // offset and a size in little-endian. The count field is 4n + 3, so the single entry (1216,
    // 64) is stored with 7. At most 126 entries fit in 1024 bytes, since 10 + 8 * 126 = 1018,
    // which makes 127 the first count to refuse.
    static const std::vector<Case> all = {
        // references and values
        {"reference past the end", [](std::string&) {}, Op::Read, 1000, 1010},
        {"reference at the largest block number", [](std::string&) {}, Op::Read, 0xFFFFFFFFu, 1010},
        {"length far larger than the file", [](std::string& f) { putBe32(f, 1024 + 4, 0xFFFFFFF0u); },
         Op::Read, 16, 1010},
        {"length one byte past the end", [](std::string& f) { putBe32(f, 1280 + 4, kFileSize - 1288 + 1); },
         Op::Read, 20, 1010},
        {"length up to the end exactly", [](std::string& f) { putBe32(f, 1280 + 4, kFileSize - 1288); },
         Op::Read, 20, 0},
        {"value of a fixed-size type too short",
         [](std::string& f) {
             // Type and length are changed together: the type needs a fixed number of data bytes,
             // and 2 is fewer than that.
             putBe32(f, 1024, 1014);
             putBe32(f, 1028, 2);
         },
         Op::Read, 16, 1012},
        {"list value with elements", [](std::string& f) { putBe32(f, 1024, 1002); }, Op::Read, 16, 1012},
        {"reference to a free run", [](std::string&) {}, Op::Read, 19, 1012},
        {"reference to a list block", [](std::string&) {}, Op::Read, 22, 1012},
        // the old value of a write
        {"old run with a huge length", [](std::string& f) { putBe32(f, 1024 + 4, 0xFFFFFFF0u); }, Op::Write,
         16, 1012},
        {"old reference to a list block", [](std::string&) {}, Op::Write, 22, 1012},
        {"old reference to a free run", [](std::string&) {}, Op::Write, 19, 1012},
        {"old reference inside the header", [](std::string&) {}, Op::Write, 1, 1012},
        {"old reference past the end", [](std::string&) {}, Op::Write, 1000, 1010},
        // header and lists
        {"next free block 0", [](std::string& f) { putBe32(f, 0, 0); }, Op::Write, 0, 1012},
        {"next free block inside the header", [](std::string& f) { putBe32(f, 0, 8); }, Op::Write, 0, 1012},
        {"count of 127 entries", [](std::string& f) { putLe16(f, kFreeList + 8, 4 * 127 + 3); }, Op::Write, 0,
         1012},
        {"count field 0xFFFF", [](std::string& f) { putLe16(f, kFreeList + 8, 0xFFFF); }, Op::Write, 0, 1012},
        {"even count field", [](std::string& f) { putLe16(f, kFreeList + 8, 8); }, Op::Write, 0, 1012},
        {"odd count field not 4n+3", [](std::string& f) { putLe16(f, kFreeList + 8, 5); }, Op::Write, 0, 1012},
        {"count field 0", [](std::string& f) { putLe16(f, kFreeList + 8, 0); }, Op::Write, 0, 1012},
        {"bad count in the second list", [](std::string& f) { putLe16(f, kSecondList + 8, 9); }, Op::Write, 0,
         1012},
        {"entry past the used part", [](std::string& f) { putLe32(f, kFreeList + 10, kFileSize); }, Op::Write,
         0, 1012},
        {"entry reaching past the used part", [](std::string& f) { putLe32(f, kFreeList + 14, 64 * 200); },
         Op::Write, 0, 1012},
        {"entry beyond 4 GiB of blocks", [](std::string& f) { putLe32(f, kFreeList + 10, 0xFFFFFFC0u); },
         Op::Write, 0, 1012},
        {"entry not on a block boundary", [](std::string& f) { putLe32(f, kFreeList + 10, 1217); }, Op::Write,
         0, 1012},
        {"entry of size 0", [](std::string& f) { putLe32(f, kFreeList + 14, 0); }, Op::Write, 0, 1012},
        {"entry inside the header", [](std::string& f) { putLe32(f, kFreeList + 10, 512); }, Op::Write, 0, 1012},
        {"entry overlapping a list block", [](std::string& f) { putLe32(f, kFreeList + 10, kFreeList); },
         Op::Write, 0, 1012},
        {"overlapping entries",
         [](std::string& f) {
             // 11 is 4 * 2 + 3, so the list now has two entries. The added one covers 1152 to 1279
             // and contains the run at 1216. Each entry is aligned and in range by itself, so
             // comparing them with each other is what finds the fault.
             putLe16(f, kFreeList + 8, 11);
             putLe32(f, kFreeList + 18, 1152);
             putLe32(f, kFreeList + 22, 128);
         },
         Op::Write, 0, 1012},
        {"list block without type 1000", [](std::string& f) { putBe32(f, kFreeList, 1); }, Op::Write, 0, 1012},
        {"second list without type 1000", [](std::string& f) { putBe32(f, kSecondList, 1001); }, Op::Write, 0,
         1012},
        {"list offset past the file", [](std::string& f) { putLe32(f, 528, kFileSize); }, Op::Write, 0, 1012},
        {"list offset not on a block boundary", [](std::string& f) { putLe32(f, 528, kFreeList + 1); }, Op::Write,
         0, 1012},
        {"list offset inside the header", [](std::string& f) { putLe32(f, 528, 512); }, Op::Write, 0, 1012},
        {"both lists at one offset", [](std::string& f) { putLe32(f, 524, kFreeList); }, Op::Write, 0, 1012},
        // opening
        {"block size 0", [](std::string& f) { putBe32(f, 4, 0); }, Op::Open, 0, 1012},
        {"header shorter than 512 bytes", [](std::string& f) { f.resize(511); }, Op::Open, 0, 1012},
        {"empty file", [](std::string& f) { f.clear(); }, Op::Open, 0, 1012},
    };
    return all;
}

class MemoBadInput : public MemoDirTest {};

TEST_F(MemoBadInput, EveryCaseRaisesItsErrorAndLeavesTheFileAlone) {
    const std::string p = path("bad.fpt");
    const std::string base = baseFile(p);
    for (const Case& c : cases()) {
        // Both modes must give the same error, whether or not locks are in use.
        for (bool shared : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (shared ? " (shared)" : " (exclusive)"));
            // Each run starts from a copy of the sound image, so damage does not pile up from case
            // to case.
            std::string img = base;
            c.damage(img);
            writeFile(p, img);
            RecordingHandler h(ErrorAnswer::Default);
            bool defaulted = false;
            {
                // The inner scope closes the file before its bytes are compared below, so anything
                // written on closing would be seen as well.
                auto m = MemoFile::open(p, MemoKind::FPT, shared, false);
                if (c.op == Op::Open) {
                    // A refused open gives a null pointer.
                    defaulted = !m;
                } else {
                    ASSERT_TRUE(m);
                    if (c.op == Op::Read) {
                        const Value v = m->read(c.block);
                        // Nil is the default result of a failed read; a sound value comes back as
                        // text.
                        defaulted = v.isNil();
                        if (!defaulted) {
                            EXPECT_TRUE(v.isText());
                        }
                    } else {
                        // A failed write returns no block number.
                        defaulted = !m->write(c.block, "new value");
                    }
                }
            }
            // The sound case must raise nothing. It skips the checks below, which all describe an
            // error.
            if (c.subCode == 0) {
                EXPECT_TRUE(h.records.empty());
                EXPECT_FALSE(defaulted);
                continue;
            }
            EXPECT_TRUE(defaulted);
            // Exactly one error: the operation stops at the first fault instead of reporting
            // follow-up errors.
            ASSERT_EQ(h.records.size(), 1u);
            const ErrorRecord& r = h.records[0];
            EXPECT_EQ(r.subsystem, "DBFCDX");
            EXPECT_EQ(r.subCode, c.subCode);
            // A damaged structure (1012) comes with general code 32, a reference or length past
            // the end (1010) with 23.
            EXPECT_EQ(r.genCode, c.subCode == 1012 ? 32 : 23);
            EXPECT_EQ(r.operation, p);
            EXPECT_TRUE(r.canDefault);
            // Comparing inside EXPECT_TRUE keeps a failure from printing two binary images.
            EXPECT_TRUE(readFile(p) == img) << "the file was changed";
        }
    }
}

// A damaged file that was opened is still usable for the values that are sound.
TEST_F(MemoBadInput, SoundValuesStayReadableBesideDamagedOnes) {
    const std::string p = path("bad.fpt");
    std::string img = baseFile(p);
    // Just the length field of A is changed, so the heads of the other two values stay intact.
    putBe32(img, 1024 + 4, 0xFFFFFFF0u);  // A's length
    writeFile(p, img);
    RecordingHandler h(ErrorAnswer::Default);
    auto m = MemoFile::open(p, MemoKind::FPT, false, true);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->read(16).isNil());
    EXPECT_EQ(m->read(20), Value(pattern(100, 3)));
    // Block 18 must give the shorter value that replaced the first one there.
    EXPECT_EQ(m->read(18), Value(pattern(30, 4)));
    // The single record comes from reading block 16; the two sound reads add none.
    EXPECT_EQ(h.records.size(), 1u);
}

}  // namespace
}  // namespace pelorix
