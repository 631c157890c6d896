// Reading through the read-ahead windows: scans across window boundaries
// in both directions, deleted records, memo values, a file cut short in the
// middle of a record, and a shared scan while another work area changes and
// appends records.
#include "table_test_support.h"

#include <filesystem>
#include <string>

namespace pelorix::tabletest {
namespace {

// Record length 55 (1 + 33 + 11 + 10): the windows of 128 and 256 KiB end
// inside records. 6000 records take 330,000 bytes, more than either window;
// their memo values (one 64-byte block each) more than the memo's window.
constexpr int kRecords = 6000;
constexpr uint32_t kRecordLength = 55;

std::string nameOf(int r) { return "record " + std::to_string(r); }
// Every seventh record has an empty memo; the others one of their own.
std::string memoOf(int r) { return r % 7 == 0 ? std::string() : "memo of " + std::to_string(r) + ", in full"; }
bool deletedOf(int r) { return r % 11 == 0; }

class ReadWindowTest : public TableTest {
protected:
    void makeTable(const std::string& name) {
        ASSERT_TRUE(DBCREATE(name, structure({field("NAME", "C", 33), field("K", "N", 11), field("NOTE", "M", 10)}),
                             "DBFCDX"));
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", name, "MAKE"));
        ASSERT_EQ(dbRecordLength(), kRecordLength);
        for (int r = 1; r <= kRecords; ++r) {
            ASSERT_TRUE(DBAPPEND());
            FIELDPUT(1, Value(nameOf(r)));
            FIELDPUT(2, inum(r));
            FIELDPUT(3, Value(memoOf(r)));
            if (deletedOf(r)) DBDELETE();
        }
        DBCLOSEAREA();
    }

    // The current record is record r as written; "" when it is, else what differs.
    static std::string mismatch(int r) {
        if (RECNO() != r) return "at record " + std::to_string(RECNO()) + " instead of " + std::to_string(r);
        if (trimRight(FIELDGET(1).text()) != nameOf(r)) return "name of " + std::to_string(r);
        if (FIELDGET(2).toInt() != r) return "number of " + std::to_string(r);
        const Value memo = FIELDGET(3);
        if (!memo.isText() || memo.text() != memoOf(r)) return "memo of " + std::to_string(r);
        if (DELETED() != deletedOf(r)) return "deletion mark of " + std::to_string(r);
        return "";
    }
};

TEST_F(ReadWindowTest, ScansForwardAndBackwardAcrossWindowBoundaries) {
    makeTable("scan");
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "scan", "SCAN", shared, true));
        EXPECT_EQ(LASTREC(), kRecords);
        int r = 0;
        for (DBGOTOP(); !EOF(); DBSKIP(1)) {
            ++r;
            ASSERT_EQ(mismatch(r), "");
        }
        EXPECT_EQ(r, kRecords);
        r = kRecords;
        for (DBGOBOTTOM(); !BOF(); DBSKIP(-1)) {
            ASSERT_EQ(mismatch(r), "");
            --r;
        }
        EXPECT_EQ(r, 0);
        // Jumps, each into another part of the file.
        for (const int to : {4767, 1, 2383, 6000, 2384, 4766}) {
            DBGOTO(to);
            ASSERT_EQ(mismatch(to), "");
        }
        DBCLOSEAREA();
    }
    EXPECT_TRUE(errors.empty());
}

// A record read from the window and then changed: the change starts from
// the record's own bytes (the other fields and the deletion mark stay as
// they were), the window's other records stay as the file has them, and the
// change is in the file afterwards. Shared, under the record's lock.
TEST_F(ReadWindowTest, RecordsChangedDuringAScanKeepTheirOtherFields) {
    makeTable("change");
    const auto changed = [](int r) { return r % 5 == 0; };
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "change", "CHANGE", shared, false));
        int r = 0;
        for (DBGOTOP(); !EOF(); DBSKIP(1)) {
            ++r;
            ASSERT_EQ(mismatch(r), "");
            if (!changed(r)) continue;
            if (shared) {
                ASSERT_TRUE(RLOCK());
            }
            FIELDPUT(2, inum(r));  // the same number: the record must read as before
            ASSERT_EQ(mismatch(r), "");
        }
        EXPECT_EQ(r, kRecords);
        // Now change the names, reading the neighbours in between.
        r = 0;
        for (DBGOTOP(); !EOF(); DBSKIP(1)) {
            ++r;
            if (!changed(r)) continue;
            if (shared) {
                ASSERT_TRUE(RLOCK());
            }
            FIELDPUT(1, Value(nameOf(r) + " changed"));
            ASSERT_EQ(FIELDGET(2).toInt(), r);
            ASSERT_EQ(DELETED(), deletedOf(r));
        }
        if (shared) DBUNLOCK();
        r = 0;
        for (DBGOTOP(); !EOF(); DBSKIP(1)) {
            ++r;
            const std::string name = trimRight(FIELDGET(1).text());
            ASSERT_EQ(name, changed(r) ? nameOf(r) + " changed" : nameOf(r)) << r;
            ASSERT_EQ(FIELDGET(2).toInt(), r);
            ASSERT_EQ(DELETED(), deletedOf(r)) << r;
            if (!changed(r)) continue;
            // Back for the next round.
            if (shared) {
                ASSERT_TRUE(RLOCK());
            }
            FIELDPUT(1, Value(nameOf(r)));
        }
        DBCLOSEAREA();
    }
    EXPECT_TRUE(errors.empty());
}

// The length of the file counts only whole records: the torn last one is
// not there, for a scan as for a jump, and reading raises nothing.
TEST_F(ReadWindowTest, FileCutShortInsideARecordEndsAtTheLastWholeRecord) {
    makeTable("cut");
    const uint32_t headerLength = static_cast<uint32_t>(le16(bytes("cut.dbf"), 8));
    constexpr int kWhole = 5000;
    std::filesystem::resize_file(path("cut.dbf"), headerLength + uint64_t{kWhole} * kRecordLength + 20);
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "cut", "CUT", shared, true));
        EXPECT_EQ(LASTREC(), kWhole);
        int r = 0;
        for (DBGOTOP(); !EOF(); DBSKIP(1)) ASSERT_EQ(mismatch(++r), "");
        EXPECT_EQ(r, kWhole);
        DBGOTO(kWhole + 1);
        EXPECT_TRUE(EOF());
        EXPECT_EQ(trimRight(FIELDGET(1).text()), "");
        DBGOTO(kWhole);
        EXPECT_EQ(mismatch(kWhole), "");
        DBCLOSEAREA();
    }
    EXPECT_TRUE(errors.empty());
}

// What another work area (locking as another process would) writes while a
// shared scan is under way: a record changed under its lock is seen by a
// look at that record on its own and under a lock of the reader's; a record
// appended is seen by the scan when it gets there, with the bytes written
// last, even when the scan's window was read while the record was still blank.
TEST_F(ReadWindowTest, SharedScanSeesChangesAndAppendsOfOthers) {
    makeTable("live");
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "live", "READER", true));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "live", "WRITER", true));
    DBSELECTAREA("READER");
    DBGOTOP();
    ASSERT_EQ(mismatch(1), "");  // the first window holds records 1 to 4766

    DBSELECTAREA("WRITER");
    DBGOTO(20);
    ASSERT_TRUE(RLOCK());
    FIELDPUT(1, Value("changed"));
    DBUNLOCK();
    // An append writes its blank record at once; its values follow later.
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(1, Value("appended"));
    FIELDPUT(2, inum(kRecords + 1));
    FIELDPUT(3, Value("appended memo"));

    DBSELECTAREA("READER");
    DBGOTO(20);
    EXPECT_EQ(trimRight(FIELDGET(1).text()), "changed");
    DBGOTO(19);
    DBSKIP(1);
    ASSERT_TRUE(RLOCK());
    EXPECT_EQ(trimRight(FIELDGET(1).text()), "changed");
    DBUNLOCK();
    // Past the first window: the next one is read with the blank record in the file.
    for (DBGOTO(21); RECNO() < 4800; DBSKIP(1)) ASSERT_EQ(mismatch(static_cast<int>(RECNO())), "");

    DBSELECTAREA("WRITER");
    DBUNLOCK();  // the appended record's values reach the file

    DBSELECTAREA("READER");
    for (; RECNO() < kRecords; DBSKIP(1)) ASSERT_EQ(mismatch(static_cast<int>(RECNO())), "");
    DBSKIP(1);
    ASSERT_FALSE(EOF());
    EXPECT_EQ(RECNO(), kRecords + 1);
    EXPECT_EQ(trimRight(FIELDGET(1).text()), "appended");
    EXPECT_EQ(FIELDGET(2).toInt(), kRecords + 1);
    EXPECT_EQ(FIELDGET(3), Value("appended memo"));
    DBSKIP(1);
    EXPECT_TRUE(EOF());
    EXPECT_EQ(LASTREC(), kRecords + 1);
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace pelorix::tabletest
