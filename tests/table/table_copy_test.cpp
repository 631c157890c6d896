// Appending the records of one table to another (__DBAPP).
#include "table/table_copy.h"

#include "base/day_number.h"
#include "table/os_file.h"
#include "table_test_support.h"

#include <cerrno>
#include <set>

namespace pelorix::tabletest {
namespace {

using Row = std::vector<Value>;

// The values stand in field order from index 0, so values[0] is what FIELDGET(1) returned.
struct StoredRow {
    Row values;
    bool deleted = false;
};

// Text is passed unpadded; a character field gives it back blank-filled to its width, which is why
// the expected values below carry trailing blanks.
Value text(const std::string& s) { return Value(s); }

std::string describeAll(const std::vector<ErrorRecord>& errs) {
    std::string out;
    for (const ErrorRecord& e : errs) out += describe(e) + "\n";
    return out;
}
Value day(int y, unsigned m, unsigned d) { return Value(Date{dayFromCalendar(y, m, d)}); }

class TableCopyTest : public TableTest {
protected:
    // The system calls go back to the default before the base class closes the tables. A test that
    // stops at a failed assertion may have left a local replacement installed, and closing files
    // through that destroyed object would be undefined.
    void TearDown() override {
        os::setSysCalls(nullptr);
        TableTest::TearDown();
    }

    // Creates table `name` holding `rows`; the rows whose numbers (from 1)
    // are in `deleted` are marked deleted.
    void makeTable(const std::string& name, const Value& structure, const std::vector<Row>& rows,
                   const std::set<int>& deleted = {}) {
        ASSERT_TRUE(DBCREATE(Value(name), structure, "DBFCDX"));
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value(name), "MAKE"));
        for (size_t r = 0; r < rows.size(); ++r) {
            ASSERT_TRUE(DBAPPEND());
            // Field numbers start at 1, so rows[r][0] goes to field 1. A row shorter than the
            // structure leaves its last fields as DBAPPEND made them.
            for (size_t f = 0; f < rows[r].size(); ++f) FIELDPUT(static_cast<int>(f + 1), rows[r][f]);
            // Record numbers start at 1 while r starts at 0: with deleted = {2}, the row at r = 1
            // is marked.
            if (deleted.count(static_cast<int>(r + 1))) {
                ASSERT_TRUE(DBDELETE());
            }
        }
        // The table must be closed here, because the tests open it again under other aliases, some
        // exclusively, and recordArea reads its file directly.
        DBCLOSEAREA();
        ASSERT_TRUE(errors.empty());
    }

    // Every record of table `name`: field values and deletion mark.
    std::vector<StoredRow> readTable(const std::string& name) {
        std::vector<StoredRow> out;
        // The selected area is remembered because opening in a new area changes the selection; a
        // caller may still have its own table open there.
        const int before = SELECT();
        EXPECT_TRUE(DBUSEAREA(true, "DBFCDX", Value(name), "READBACK", false, true));
        // The loop visits deleted records as well, so the size of the result is the number of
        // records in the table and the mark can be checked for each.
        for (DBGOTOP(); !EOF(); DBSKIP()) {
            StoredRow row;
            for (int f = 1; f <= FCOUNT(); ++f) row.values.push_back(FIELDGET(f));
            row.deleted = DELETED();
            out.push_back(std::move(row));
        }
        DBCLOSEAREA();
        DBSELECTAREA(before);
        return out;
    }

    // Opens `name` exclusively in a new work area as the copy's destination.
    void openDestination(const std::string& name) {
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value(name), "DEST"));
    }

    // The stored record bytes of a closed table file.
    std::string recordArea(const std::string& file) {
        // The header holds the record count at byte 4, the header length at byte 8 and the record
        // length at byte 10. Three records of 23 bytes give 69 bytes starting right after the
        // header; whatever follows the last record is left out of the comparison.
        const std::string b = bytes(file);
        return b.substr(le16(b, 8), static_cast<size_t>(le32(b, 4)) * le16(b, 10));
    }
};

// The source has NOME_DO_CL twice, as fields 1 and 5. The destination calls its fifth field
// CAMPO005, so "second" and "other" have no place to go: they must neither overwrite "Ana" and
// "Bruno" nor land in the fifth field by position.
TEST_F(TableCopyTest, FieldsArePairedByNameFirstSourceFieldWins) {
    const auto fields = [](const char* fifth) {
        return structure({field("NOME_DO_CL", "C", 10), field("VALOR", "N", 8, 2), field("DATA", "D", 8),
                          field("ATIVO", "L", 1), field(fifth, "C", 10)});
    };
    makeTable("src", fields("NOME_DO_CL"),
              {{text("Ana"), num(12.5), day(2024, 1, 31), Value(true), text("second")},
               {text("Bruno"), num(-3.25), day(1999, 12, 1), Value(false), text("other")}});
    makeTable("dst", fields("CAMPO005"), {});
    openDestination("dst");

    EXPECT_TRUE(__DBAPP(Value("src")));
    EXPECT_TRUE(errors.empty()) << describeAll(errors);
    DBCLOSEAREA();

    const auto rows = readTable("dst");
    ASSERT_EQ(rows.size(), 2u);
    // "Ana" comes back with seven blanks, filling the ten characters of the field.
    EXPECT_EQ(rows[0].values[0], text("Ana       "));
    EXPECT_DOUBLE_EQ(rows[0].values[1].toDouble(), 12.5);
    EXPECT_EQ(rows[0].values[2], day(2024, 1, 31));
    EXPECT_EQ(rows[0].values[3], Value(true));
    EXPECT_EQ(rows[1].values[0], text("Bruno     "));
    EXPECT_DOUBLE_EQ(rows[1].values[1].toDouble(), -3.25);
    EXPECT_EQ(rows[1].values[3], Value(false));
    for (const StoredRow& r : rows) {
        EXPECT_EQ(r.values[4], text(std::string(10, ' '))) << "CAMPO005 stays blank";
        EXPECT_FALSE(r.deleted);
    }
}

TEST_F(TableCopyTest, DeletedRecordsAreCopiedAsDeleted) {
    // Identical structures (whole records) and reordered fields (field by field).
    const Value source = structure({field("A", "C", 5), field("B", "N", 3)});
    const Value reordered = structure({field("B", "N", 3), field("A", "C", 5)});
    // The first pass gives both tables the same structure, the second swaps A and B in the
    // destination. The deletion mark has to survive on both ways of copying.
    for (const bool identical : {true, false}) {
        SCOPED_TRACE(identical ? "identical" : "reordered");
        makeTable("src", source, {{text("one"), inum(1)}, {text("two"), inum(2)}, {text("three"), inum(3)}}, {2});
        makeTable("dst", identical ? source : reordered,
                  {identical ? Row{text("old"), inum(9)} : Row{inum(9), text("old")}});
        openDestination("dst");
        EXPECT_TRUE(__DBAPP(Value("src")));
        DBCLOSEAREA();

        const auto rows = readTable("dst");
        ASSERT_EQ(rows.size(), 4u);  // the record that was there, then the three new ones
        // Positions of A and B in the destination: 0 and 1 when identical, 1 and 0 when reordered.
        const int a = identical ? 0 : 1;
        const int b = identical ? 1 : 0;
        const char* names[] = {"old  ", "one  ", "two  ", "three"};
        const int numbers[] = {9, 1, 2, 3};
        for (size_t r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(rows[r].values[a], text(names[r]));
            EXPECT_EQ(rows[r].values[b].toInt(), numbers[r]);
            // Source record 2 is the deleted one. It follows the record that was already there, so
            // it is the third in the destination, at r = 2.
            EXPECT_EQ(rows[r].deleted, r == 2);
        }
        EXPECT_TRUE(errors.empty()) << describeAll(errors);
    }
}

// Having no field in common is reported through the result alone: no error record is raised, no
// blank records are appended for the two source rows, and the destination stays selected.
TEST_F(TableCopyTest, NoCommonFieldAppendsNothing) {
    makeTable("src", structure({field("A", "C", 5)}), {{text("x")}, {text("y")}});
    makeTable("dst", structure({field("Z", "C", 5)}), {});
    openDestination("dst");
    EXPECT_FALSE(__DBAPP(Value("src")));
    EXPECT_TRUE(errors.empty()) << describeAll(errors);
    EXPECT_EQ(LASTREC(), 0);
    EXPECT_EQ(ALIAS(), "DEST");
}

// Text that is too long is cut silently, while a number that does not fit and a date meant for a
// text field raise errors. The fixture answers these with the default, so the copy goes on to the
// remaining fields and to the second record.
TEST_F(TableCopyTest, ConversionErrorsAnsweredWithDefaultLetTheCopyGoOn) {
    makeTable("src", structure({field("T", "C", 20), field("N", "N", 10, 2), field("D", "D", 8)}),
              {{text("abcdefghijklmnopqrst"), num(123456.78), day(2020, 2, 29)},
               {text("xy"), num(1.5), day(2021, 3, 1)}});
    makeTable("dst", structure({field("T", "C", 5), field("N", "N", 5, 2), field("D", "C", 8)}), {});
    openDestination("dst");

    EXPECT_TRUE(__DBAPP(Value("src")));
    struct Expected {
        int genCode;
        const char* description;
        int subCode;
        const char* field;
    };
    // In the order raised: 123456.78 does not fit N 5,2, whose largest value is 99.99; then the
    // date of record 1; then the date of record 2. The 1.5 of record 2 fits and raises nothing.
    const Expected expected[] = {{34, "Data width error", 1021, "N"},
                                 {33, "Data type error", 1020, "D"},
                                 {33, "Data type error", 1020, "D"}};
    // The sizes must agree before the loop, since it indexes expected by the position in errors.
    ASSERT_EQ(errors.size(), std::size(expected));
    for (size_t k = 0; k < errors.size(); ++k) {
        EXPECT_EQ(errors[k].subsystem, "DBFCDX");
        EXPECT_EQ(errors[k].genCode, expected[k].genCode);
        EXPECT_EQ(errors[k].description, expected[k].description);
        EXPECT_EQ(errors[k].subCode, expected[k].subCode);
        EXPECT_EQ(errors[k].operation, expected[k].field);
    }
    DBGOTO(1);
    EXPECT_EQ(dbFieldBytes(1), "abcde");  // cut without notice
    EXPECT_EQ(dbFieldBytes(2), "*****");
    EXPECT_EQ(dbFieldBytes(3), "        ");  // a date does not go into a text field
    EXPECT_FALSE(DELETED());
    DBGOTO(2);
    EXPECT_EQ(dbFieldBytes(1), "xy   ");
    EXPECT_EQ(dbFieldBytes(2), " 1.50");
    EXPECT_FALSE(DELETED());
}

TEST_F(TableCopyTest, MemoValuesAreCarriedIntoTheDestinationMemoFile) {
    // The lines are numbered so that a lost or misplaced part would show. The loop stops at the
    // first length of 1500 or more: ten lines of 9 bytes, ninety of 10 and forty-seven of 11 make
    // 1507.
    const std::string longText = [] {
        std::string s;
        for (int k = 0; s.size() < 1500; ++k) s += "linha " + std::to_string(k) + "\r\n";
        return s;
    }();
    // The structures are identical, yet copying the record bytes alone would not do: a memo field
    // in the record holds just a reference into its own table's memo file. The text itself has to
    // be stored again for the destination.
    const Value memoStructure = structure({field("ID", "N", 3), field("NOTE", "M", 10)});
    makeTable("src", memoStructure, {{inum(1), text("short")}, {inum(2), text(longText)}, {inum(3), text("")}}, {3});
    makeTable("dst", memoStructure, {});
    openDestination("dst");
    EXPECT_TRUE(__DBAPP(Value("src")));
    EXPECT_TRUE(errors.empty()) << describeAll(errors);
    DBCLOSEAREA();

    // The source is left as it was: its memo file still serves its own values.
    const auto source = readTable("src");
    ASSERT_EQ(source.size(), 3u);
    EXPECT_EQ(source[1].values[1], text(longText));

    const auto rows = readTable("dst");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].values[1], text("short"));
    EXPECT_EQ(rows[1].values[1], text(longText));
    // An empty memo on a deleted record must come back as empty text, not as the value of a
    // neighbouring record.
    EXPECT_EQ(rows[2].values[1], text(""));
    EXPECT_TRUE(rows[2].deleted);
    EXPECT_TRUE(std::filesystem::exists(path("dst.fpt")));
}

TEST_F(TableCopyTest, IdenticalStructuresCopyRecordsByteForByte) {
    const Value s = structure({field("C", "C", 6), field("N", "N", 7, 2), field("D", "D", 8), field("L", "L", 1)});
    makeTable("src", s,
              {{text("alpha"), num(1.25), day(2000, 1, 1), Value(true)},
               {text("beta"), num(-20.5), day(1990, 6, 15), Value(false)},
               {text("gamma"), num(0), Value(Date{}), Value(true)}},
              {2});
    // Bytes no field assignment would write: a zero-padded number. Only a
    // copy of the whole record keeps them.
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("src"), "RAW"));
    DBGOTO(3);
    std::string rec(dbRecordBytes());
    // The record starts with the deletion mark (1 byte) and C (6 bytes), so N begins at offset 7.
    // The replacement is 7 characters long, like the field, and keeps the record at its 23 bytes.
    rec.replace(7, 7, "0012.50");
    ASSERT_TRUE(dbPutRecordBytes(rec));
    DBCLOSEAREA();

    makeTable("dst", s, {});
    openDestination("dst");
    EXPECT_TRUE(__DBAPP(Value("src")));
    EXPECT_TRUE(errors.empty()) << describeAll(errors);
    DBCLOSEAREA();

    // The comparison covers the deletion marks too, and record 2 was marked in the source.
    EXPECT_EQ(recordArea("dst.dbf"), recordArea("src.dbf"));
    // Two empty record areas would also be equal; the count shows that three records were really
    // compared.
    EXPECT_EQ(le32(bytes("dst.dbf"), 4), 3u);
}

TEST_F(TableCopyTest, ListedFieldNamesLimitTheCopy) {
    const Value s = structure({field("A", "C", 3), field("B", "C", 3), field("C", "C", 3)});
    makeTable("src", s, {{text("a1"), text("b1"), text("c1")}});
    makeTable("dst", s, {});
    openDestination("dst");
    // Names match without regard to case or trailing blanks, so "c" and "a " select C and A. The
    // unknown name and the number 7 are passed over without an error, and B stays blank.
    EXPECT_TRUE(__DBAPP(Value("src"), List{Value("c"), Value("NOPE"), Value(7), Value("a ")}));
    DBCLOSEAREA();
    const auto rows = readTable("dst");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].values, (Row{text("a1 "), text("   "), text("c1 ")}));

    openDestination("dst");
    // With no usable name in the list nothing is appended: the result is false and the one record
    // of the first copy remains alone.
    EXPECT_FALSE(__DBAPP(Value("src"), List{Value("NOPE")}));
    EXPECT_EQ(LASTREC(), 1);
}

TEST_F(TableCopyTest, WorkAreasAreRestoredAndTheSourceClosed) {
    makeTable("2020_vendas", structure({field("A", "C", 5)}), {{text("x")}, {text("y")}});
    makeTable("other", structure({field("A", "C", 5)}), {});
    makeTable("dst", structure({field("A", "C", 5)}), {});
    // Area 2 holds a table under the alias a source named "vendas" would
    // get; area 1 is free; the destination is in area 3.
    DBSELECTAREA(2);
    ASSERT_TRUE(DBUSEAREA(false, "DBFCDX", Value("other"), "VENDAS"));
    DBSELECTAREA(3);
    ASSERT_TRUE(DBUSEAREA(false, "DBFCDX", Value("dst"), "DEST"));
    // This gives the second source, "VENDAS", a file of its own. It is opened by an upper-case
    // name although the file's name is in lower case.
    std::filesystem::copy_file(path("2020_vendas.dbf"), path("vendas.dbf"));

    // A file name that is no valid alias, and one that is an alias in use.
    for (const char* source : {"2020_vendas", "VENDAS"}) {
        SCOPED_TRACE(source);
        EXPECT_TRUE(__DBAPP(Value(source)));
        EXPECT_EQ(SELECT(), 3);
        // Areas 1 and 4 were free before the copy and must be free again, which shows that the
        // source was closed wherever it had been opened.
        EXPECT_EQ(workAreaAt(1), nullptr);
        EXPECT_EQ(workAreaAt(4), nullptr);
        EXPECT_EQ(ALIAS(2), "VENDAS");
    }
    EXPECT_TRUE(errors.empty()) << describeAll(errors);
    // Two passes of two records each make four.
    EXPECT_EQ(LASTREC(), 4);
}

TEST_F(TableCopyTest, FailuresBeforeTheCopy) {
    makeTable("dst", structure({field("A", "C", 5)}), {{text("x")}});

    // No table in the current work area.
    DBSELECTAREA(7);
    // The source exists, so the error can come from nothing but the empty work area. The selection
    // must stay on area 7 even though the call fails.
    EXPECT_FALSE(__DBAPP(Value("dst")));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].subsystem, "DBCMD");
    EXPECT_EQ(errors[0].genCode, 35);
    EXPECT_EQ(errors[0].description, "Workarea not in use");
    EXPECT_EQ(errors[0].subCode, 2001);
    EXPECT_EQ(errors[0].operation, "APPEND FROM");
    EXPECT_EQ(SELECT(), 7);
    errors.clear();

    openDestination("dst");
    const int dest = SELECT();
    struct Case {
        const char* source;
        int osCode;
    };
    // A missing file; the destination itself, which is held exclusively.
    for (const Case& c : {Case{"missing", 2}, Case{"DST", os::kSharingViolation}}) {
        SCOPED_TRACE(c.source);
        errors.clear();
        EXPECT_FALSE(__DBAPP(Value(c.source)));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].subsystem, "DBFCDX");
        EXPECT_EQ(errors[0].genCode, 21);
        EXPECT_EQ(errors[0].subCode, 1001);
        EXPECT_EQ(errors[0].osCode, c.osCode);
        EXPECT_EQ(SELECT(), dest);
        EXPECT_EQ(workAreaAt(dest + 1), nullptr);
        EXPECT_EQ(LASTREC(), 1);
    }

    errors.clear();
    // This error arrives as an exception: the fixture's handler answers Break to a record that
    // allows no default. ADD_FAILURE is reached just when the call returns normally.
    try {
        __DBAPP(Value("dst"), {}, "DBFNTX");
        ADD_FAILURE() << "an unknown driver must raise the argument error";
    } catch (const ErrorBreak& e) {
        EXPECT_EQ(e.record().subsystem, "DBCMD");
        EXPECT_EQ(e.record().genCode, 1);
        EXPECT_EQ(e.record().subCode, 1005);
    }
    EXPECT_EQ(SELECT(), dest);
    EXPECT_EQ(workAreaAt(dest + 1), nullptr);
}

// Every write into a memo file fails, as on a full disk.
class FullMemoDisk : public os::SysCalls {
public:
    // A write receives a descriptor and no name, so memo files are recognised here, when they are
    // opened. The size check keeps p.size() - 4 from wrapping around on a short path.
    int open(const char* path, int flags, int mode) override {
        const int fd = SysCalls::open(path, flags, mode);
        const std::string p(path);
        if (fd >= 0 && p.size() > 4 && p.compare(p.size() - 4, 4, ".fpt") == 0) memoFds_.insert(fd);
        return fd;
    }
    long long pwrite(int fd, const void* buf, size_t n, uint64_t off) override {
        if (memoFds_.count(fd)) {
            // The failure takes the form of the system call's own: -1 with the reason in errno.
            errno = ENOSPC;
            return -1;
        }
        return SysCalls::pwrite(fd, buf, n, off);
    }

private:
    std::set<int> memoFds_;
};

// The same write failure is answered in two ways. With the default, __DBAPP returns false; with
// Break, ErrorBreak leaves it. Either way the source is closed, the destination stays selected,
// and the half-written record remains, marked deleted.
TEST_F(TableCopyTest, AFailedRecordIsMarkedDeletedAndEndsTheCopy) {
    const Value s = structure({field("ID", "N", 3), field("NOTE", "M", 10)});
    for (const bool unwind : {false, true}) {
        SCOPED_TRACE(unwind ? "break" : "default");
        errors.clear();
        makeTable("src", s, {{inum(1), text("first memo")}, {inum(2), text("second memo")}});
        makeTable("dst", s, {});
        // Installed after both tables are made, so their own memo writes succeed, and before the
        // destination is opened, so that its memo descriptor is noted.
        FullMemoDisk disk;
        os::setSysCalls(&disk);
        // Shared, so that memo values are written through at once.
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("dst"), "DEST", true));
        const int dest = SELECT();
        errors.clear();
        // Set after the opening, so that it governs the answers during the copy alone.
        answerBreak = unwind;
        bool threw = false;
        bool result = true;
        try {
            result = __DBAPP(Value("src"));
        } catch (const ErrorBreak& e) {
            threw = true;
            EXPECT_EQ(e.record().genCode, 24);
        }
        // The replacement is taken out before the tables are closed and before disk goes out of
        // scope at the end of the pass.
        os::setSysCalls(nullptr);
        answerBreak = false;

        EXPECT_EQ(threw, unwind);
        if (!unwind) {
            EXPECT_FALSE(result);
        }
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].description, "Write error");
        EXPECT_EQ(SELECT(), dest);
        EXPECT_EQ(workAreaAt(dest + 1), nullptr) << "the source is closed";
        // The source has two records; the second is never begun.
        EXPECT_EQ(LASTREC(), 1) << "the copy stops at the failed record";
        EXPECT_TRUE(DELETED());
        DBCLOSEAREA();

        const auto rows = readTable("dst");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(rows[0].deleted);
    }
}

// The table grows while it is being read. A copy that went on until the end of file would meet its
// own appended records and never finish, so the two records present at the start must set the
// limit: 2 + 2 = 4. It is opened shared because an exclusive hold would refuse the second opening.
TEST_F(TableCopyTest, AppendingASharedTableToItselfEnds) {
    makeTable("self", structure({field("A", "C", 5)}), {{text("a")}, {text("b")}});
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("self"), "SELF", true));
    EXPECT_TRUE(__DBAPP(Value("self")));
    EXPECT_EQ(LASTREC(), 4);
    DBCLOSEAREA();
    const auto rows = readTable("self");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].values[0], text("a    "));
    EXPECT_EQ(rows[3].values[0], text("b    "));
}

}  // namespace
}  // namespace pelorix::tabletest
