// Records a bulk writer appends in place, at the end of the write-behind
// buffer, make the same files as records appended and put one by one.
#include "table/work_area.h"
#include "table_test_support.h"

#include <fmt/format.h>

namespace pelorix::tabletest {
namespace {

using AppendInPlaceTest = TableTest;

Value inPlaceStructure() {
    return structure({field("NAME", "C", 200), field("QTY", "N", 8, 2), field("NOTE", "M", 10)});
}

// Record k's texts: long enough that the records pass the buffer's limit
// (1 MiB) several times, with a memo value in every third record.
std::string nameOf(int k) { return fmt::format("name {} {}", k, std::string(static_cast<size_t>(k % 150), 'x')); }
std::string qtyOf(int k) { return fmt::format("{}.{:02}", k % 5000 - 2500, k % 100); }
std::string paddedNameOf(int k) {
    std::string s = nameOf(k);
    s.resize(200, ' ');
    return s;
}
std::string noteOf(int k) { return k % 3 == 0 ? fmt::format("note of {}", k) : std::string(); }

void putRow(WorkArea& wa, char* rec, int k) {
    using Form = WorkArea::TextForm;
    ASSERT_EQ(wa.putTextInto(rec, *wa.visibleField(1), nameOf(k), Form::Chars), PutResult::Ok);
    ASSERT_EQ(wa.putTextInto(rec, *wa.visibleField(2), qtyOf(k), Form::Decimal), PutResult::Ok);
    ASSERT_EQ(wa.putTextInto(rec, *wa.visibleField(3), noteOf(k), Form::Chars), PutResult::Ok);
}

TEST_F(AppendInPlaceTest, MakesTheFilesThatAppendingOneByOneMakes) {
    constexpr int kRows = 12000;
    for (const char* name : {"single", "inplace"}) {
        ASSERT_TRUE(DBCREATE(name, inPlaceStructure(), "DBFCDX"));
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", name, std::nullopt, false));
        WorkArea& wa = *currentWorkArea();
        const bool inPlace = std::string(name) == "inplace";
        for (int k = 1; k <= kRows; ++k) {
            // The in-place table mixes in records appended the usual way,
            // and a look at a record in the middle of the writing and a
            // change of it.
            char* rec = inPlace && k % 1000 != 0 ? wa.appendInPlace() : nullptr;
            if (rec == nullptr) {
                ASSERT_TRUE(wa.append(true));
                rec = wa.recordForChange();
                ASSERT_NE(rec, nullptr);
            }
            putRow(wa, rec, k);
            if (k == kRows / 2) {
                DBGOTO(kRows / 3);
                EXPECT_EQ(FIELDGET(1).text(), paddedNameOf(kRows / 3));
                DBGOTO(k);
                EXPECT_EQ(FIELDGET(2).toDouble(), std::stod(qtyOf(k)));
                // A record rewritten before the next append: the buffer then
                // holds its bytes, not the end of the file.
                DBGOTO(kRows / 3);
                ASSERT_TRUE(FIELDPUT(1, Value(std::string("rewritten"))).isText());
            }
        }
        EXPECT_EQ(LASTREC(), kRows);
        DBCLOSEAREA();
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(bytes("inplace.dbf"), bytes("single.dbf"));
    EXPECT_EQ(bytes("inplace.fpt"), bytes("single.fpt"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "inplace"));
    ASSERT_EQ(LASTREC(), kRows);
    for (int k = 1; k <= kRows; k += 997) {
        DBGOTO(k);
        EXPECT_EQ(FIELDGET(1).text(), paddedNameOf(k)) << k;
        EXPECT_EQ(FIELDGET(3).text(), noteOf(k)) << k;
    }
}

// The memo references of values appended one after another, steps of one
// block to more than ten, and empty values (no block) between them, across
// every carry of the block numbers up to five digits: each names its value,
// written as the number alone, right-aligned.
TEST_F(AppendInPlaceTest, MemoReferencesNameTheirValuesAcrossEveryCarry) {
    constexpr int kRows = 9000;
    const auto textOf = [](int k) { return k % 17 == 0 ? std::string() : std::string(1 + k * 37 % 700, 'a' + k % 26); };
    ASSERT_TRUE(DBCREATE("refs", structure({field("NOTE", "M", 10)}), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "refs", std::nullopt, false));
    WorkArea& wa = *currentWorkArea();
    for (int k = 1; k <= kRows; ++k) {
        char* rec = wa.appendInPlace();
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(wa.putTextInto(rec, *wa.visibleField(1), textOf(k), WorkArea::TextForm::Chars), PutResult::Ok);
    }
    DBCLOSEAREA();
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "refs"));
    uint32_t last = 0;
    for (int k = 1; k <= kRows; ++k) {
        DBGOTO(k);
        ASSERT_EQ(FIELDGET(1).text(), textOf(k)) << k;
        const std::string ref(dbFieldBytes(1));
        const auto block = MemoFile::parseReference(ref, "refs");
        ASSERT_TRUE(block.has_value()) << k;
        char want[10];
        MemoFile::formatReference(*block, want, sizeof want);
        ASSERT_EQ(ref, std::string(want, sizeof want)) << k;
        if (*block != 0) last = *block;
    }
    EXPECT_GT(last, 10000u);
    EXPECT_TRUE(errors.empty());
}

// A shared table, or one opened read-only, is not served: the caller takes
// append, which locks and refuses as it always does.
TEST_F(AppendInPlaceTest, IsRefusedForSharedAndReadOnlyTables) {
    ASSERT_TRUE(DBCREATE("t", inPlaceStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "t", std::nullopt, true));
    EXPECT_EQ(currentWorkArea()->appendInPlace(), nullptr);
    DBCLOSEAREA();
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "t", std::nullopt, false, true));
    EXPECT_EQ(currentWorkArea()->appendInPlace(), nullptr);
    EXPECT_EQ(LASTREC(), 0);
}

}  // namespace
}  // namespace pelorix::tabletest
