// Navigation: DBGOTO, DBGOTOP, DBGOBOTTOM, DBSKIP, BOF/EOF/RECNO, DELETED.
#include "table_test_support.h"

namespace pelorix::tabletest {
namespace {

// Moves through a small table with one numeric field K and checks the current record number
// together with the BOF and EOF flags after each move. K holds the number of its own record, so
// reading the field shows whether the record buffer followed the move. Several tests close the
// area and open it again, which makes them check what reached the file rather than what is still
// in memory.
class NavigationTest : public TableTest {
protected:
    // Leaves the area open on the last record appended. A failed assertion in here ends only this
    // helper, and the calling test goes on.
    void makeTable(int n, bool shared = false) {
        ASSERT_TRUE(DBCREATE("nav", structure({field("K", "N", 5)}), "DBFCDX"));
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "nav", std::nullopt, shared));
        for (int k = 1; k <= n; ++k) {
            ASSERT_TRUE(DBAPPEND());
            FIELDPUT(1, inum(k));
        }
        DBCOMMIT();
    }
};

TEST_F(NavigationTest, EmptyTableIsAtEndOfFile) {
    makeTable(0);
    DBCLOSEAREA();
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "nav"));
    EXPECT_EQ(LASTREC(), 0);
    EXPECT_TRUE(EOF());
    EXPECT_TRUE(BOF());
    EXPECT_EQ(RECNO(), 1);
    EXPECT_EQ(FIELDGET(1).toInt(), 0);
    EXPECT_TRUE(FIELDPUT(1, inum(3)).isNumber());  // at end of file: nothing written, no error
    EXPECT_TRUE(errors.empty());
    DBSKIP(1);
    EXPECT_TRUE(EOF());
    DBSKIP(-1);
    EXPECT_TRUE(BOF());
    DBGOBOTTOM();
    EXPECT_TRUE(EOF());
    DBCLOSEAREA();
    // The header of this structure takes 66 bytes and one byte follows it. A larger file would
    // mean that the FIELDPUT at end of file had added a record.
    EXPECT_EQ(bytes("nav.dbf").size(), 32u + 32 + 2 + 1);
}

TEST_F(NavigationTest, ForwardAndBackward) {
    makeTable(5);
    DBGOTOP();
    EXPECT_EQ(RECNO(), 1);
    EXPECT_FALSE(BOF());
    EXPECT_FALSE(EOF());
    int seen = 0;
    for (; !EOF(); DBSKIP()) EXPECT_EQ(FIELDGET(1).toInt(), ++seen);
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(RECNO(), 6);
    EXPECT_FALSE(BOF());
    EXPECT_EQ(FIELDGET(1).toInt(), 0);  // phantom record reads blank
    DBSKIP(-1);
    EXPECT_EQ(RECNO(), 5);
    EXPECT_FALSE(EOF());
    DBSKIP(-3);
    EXPECT_EQ(RECNO(), 2);
    // From record 2 this runs past the start: record 1 stays current and readable, and only BOF
    // tells that the move was cut short.
    DBSKIP(-5);
    EXPECT_EQ(RECNO(), 1);
    EXPECT_TRUE(BOF());
    EXPECT_FALSE(EOF());
    EXPECT_EQ(FIELDGET(1).toInt(), 1);
    DBSKIP(2);
    EXPECT_EQ(RECNO(), 3);
    EXPECT_FALSE(BOF());
    // Running past the end sets EOF alone, on record number 5 + 1 = 6.
    DBSKIP(10);
    EXPECT_TRUE(EOF());
    EXPECT_FALSE(BOF());
    EXPECT_EQ(RECNO(), 6);
    DBGOBOTTOM();
    EXPECT_EQ(RECNO(), 5);
    DBSKIP(0);
    EXPECT_EQ(RECNO(), 5);
    EXPECT_EQ(FIELDGET(1).toInt(), 5);
}

TEST_F(NavigationTest, GotoOutsideGivesThePhantomWithBothFlags) {
    makeTable(3);
    // With three records, 4 is already outside. Every such target ends on record 4 with both flags
    // set, unlike a skip past the end.
    for (int64_t n : {0, 4, 100, -1}) {
        DBGOTO(n);
        EXPECT_TRUE(EOF()) << n;
        EXPECT_TRUE(BOF()) << n;
        EXPECT_EQ(RECNO(), 4) << n;
    }
    DBGOTO(2);
    EXPECT_FALSE(EOF());
    EXPECT_FALSE(BOF());
    EXPECT_EQ(FIELDGET(1).toInt(), 2);
}

TEST_F(NavigationTest, PendingChangesAreWrittenOnMove) {
    makeTable(3);
    DBGOTO(2);
    FIELDPUT(1, inum(20));
    DBGOTO(1);
    DBGOTO(2);
    EXPECT_EQ(FIELDGET(1).toInt(), 20);
    DBCLOSEAREA();
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "nav"));
    DBGOTO(2);
    EXPECT_EQ(FIELDGET(1).toInt(), 20);
}

TEST_F(NavigationTest, DeletedRecordsAreVisible) {
    makeTable(3);
    DBGOTO(2);
    EXPECT_FALSE(DELETED());
    EXPECT_TRUE(DBDELETE());
    EXPECT_TRUE(DELETED());
    // Deleting only marks the record, so the walk still counts all three.
    DBGOTOP();
    int n = 0;
    for (; !EOF(); DBSKIP()) ++n;
    EXPECT_EQ(n, 3);
    DBCLOSEAREA();
    const std::string f = bytes("nav.dbf");
    // Records are 6 bytes long, a mark and five digits, and start at 66, so the mark of record 2
    // is at 72.
    EXPECT_EQ(f[66 + 6], '*');
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "nav"));
    DBGOTO(2);
    EXPECT_TRUE(DELETED());
    EXPECT_TRUE(DBRECALL());
    EXPECT_FALSE(DELETED());
}

TEST_F(NavigationTest, SequentialReadOfManyRecords) {
    makeTable(20000);
    DBCLOSEAREA();
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "nav"));
    int64_t sum = 0;
    for (DBGOTOP(); !EOF(); DBSKIP()) sum += FIELDGET(1).toInt();
    // A record skipped or read twice would change the sum, which is 200010000.
    EXPECT_EQ(sum, int64_t{20000} * 20001 / 2);
    // and backwards
    sum = 0;
    // The skip back from record 1 leaves it current and sets BOF. The flag is tested before the
    // next addition, so record 1 is not added twice.
    for (DBGOBOTTOM(); !BOF(); DBSKIP(-1)) sum += FIELDGET(1).toInt();
    EXPECT_EQ(sum, int64_t{20000} * 20001 / 2);
}

TEST_F(NavigationTest, FieldAccessByName) {
    makeTable(2);
    DBGOTOP();
    // Names match regardless of case, and the next call shows that blanks around them are ignored.
    EXPECT_EQ(FIELDGETNAME("k").toInt(), 1);
    EXPECT_TRUE(FIELDPUTNAME(" K ", inum(9)).isNumber());
    EXPECT_EQ(FIELDGET(1).toInt(), 9);
    EXPECT_TRUE(FIELDGETNAME("nope").isNil());
    EXPECT_EQ(FIELDPOS("K"), 1);
    EXPECT_EQ(FIELDPOS("KK"), 0);
    EXPECT_EQ(FIELDNAME(0), "");
    EXPECT_EQ(FIELDNAME(2), "");
    EXPECT_TRUE(FIELDGET(0).isNil());
    EXPECT_TRUE(FIELDGET(2).isNil());
    EXPECT_TRUE(FIELDPUT(2, inum(1)).isNil());
    EXPECT_TRUE(FIELDPUT(1, Value()).isNil());
    EXPECT_EQ(DBFIELDINFO(DBS_LEN, 1).toInt(), 5);
    EXPECT_EQ(DBFIELDINFO(DBS_NAME, 1).text(), "K");
    EXPECT_EQ(DBFIELDINFO(DBS_TYPE, 1).text(), "N");
    EXPECT_TRUE(DBFIELDINFO(DBS_LEN, 3).isNil());
}

TEST_F(NavigationTest, SharedModeNavigationAndRawAccess) {
    makeTable(4, true);
    DBGOTO(3);
    EXPECT_EQ(FIELDGET(1).toInt(), 3);
    EXPECT_EQ(dbRecordBytes(), "     3");
    EXPECT_EQ(dbFieldBytes(1), "    3");
    EXPECT_TRUE(dbIsShared());
    EXPECT_FALSE(dbIsReadOnly());
    EXPECT_EQ(dbFileName(), "nav.dbf");
    EXPECT_EQ(dbRecordLength(), 6u);
    EXPECT_EQ(dbHeaderLength(), 66u);
    ASSERT_TRUE(RLOCK());
    // The raw bytes replace the whole record, mark included, so one call both deletes it and sets
    // K to 33. In shared mode the record is locked around the write.
    EXPECT_TRUE(dbPutRecordBytes("*   33"));
    DBUNLOCK();
    EXPECT_TRUE(DELETED());
    EXPECT_EQ(FIELDGET(1).toInt(), 33);
}

}  // namespace
}  // namespace pelorix::tabletest
