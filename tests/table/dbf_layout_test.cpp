// Byte layout of created and rewritten table files.
#include "base/day_number.h"
#include "table/work_area.h"
#include "table_test_support.h"

namespace pelorix::tabletest {
namespace {

using LayoutTest = TableTest;

// Checks the date of last update in header bytes 1 to 3. The year is stored as its distance from
// 1900, so 2024 appears as 124.
void expectTodayIn(const std::string& f) {
    const CalendarDate today = calendarFromDay(todayDay());
    EXPECT_EQ(byteAt(f, 1), today.year - 1900);
    EXPECT_EQ(byteAt(f, 2), today.month);
    EXPECT_EQ(byteAt(f, 3), today.day);
}

// The header takes 32 bytes, 4 descriptors of 32 and 2 closing bytes, which makes 162; the 0x1A
// brings the empty file to 163. A record is the deletion flag plus the field lengths: 1 + 30 + 10
// + 8 + 1 = 50.
TEST_F(LayoutTest, FourFieldTableHas162ByteHeaderAndEndsWithEofByte) {
    ASSERT_TRUE(DBCREATE("four", sampleStructure(), "DBFCDX"));
    const std::string f = bytes("four.dbf");
    ASSERT_EQ(f.size(), 163u);
    EXPECT_EQ(byteAt(f, 0), 0x03);
    expectTodayIn(f);
    EXPECT_EQ(le32(f, 4), 0u);
    EXPECT_EQ(le16(f, 8), 162);
    EXPECT_EQ(le16(f, 10), 50);
    // The rest of the fixed header, bytes 12 to 31, has to be zero in a new table.
    for (size_t k = 12; k < 32; ++k) EXPECT_EQ(byteAt(f, k), 0) << k;
    EXPECT_EQ(byteAt(f, 160), 0x0D);
    EXPECT_EQ(byteAt(f, 161), 0x00);
    EXPECT_EQ(byteAt(f, 162), 0x1A);
    // descriptors
    const struct {
        const char* name;
        char type;
        int len, dec;
    } want[] = {{"NAME", 'C', 30, 0}, {"QTY", 'N', 10, 2}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}};
    // Descriptor i starts at 32 + 32 * i, so QTY is at 64. Inside it the name fills 11 bytes
    // padded with zeros, the type is at 11, the length at 16 and the decimals at 17.
    for (size_t i = 0; i < 4; ++i) {
        const size_t d = 32 + 32 * i;
        std::string name(want[i].name);
        name.resize(11, '\0');
        EXPECT_EQ(f.substr(d, 11), name);
        EXPECT_EQ(f[d + 11], want[i].type);
        for (size_t k = 12; k < 16; ++k) EXPECT_EQ(byteAt(f, d + k), 0);
        EXPECT_EQ(byteAt(f, d + 16), want[i].len);
        EXPECT_EQ(byteAt(f, d + 17), want[i].dec);
        for (size_t k = 18; k < 32; ++k) EXPECT_EQ(byteAt(f, d + k), 0) << i << ":" << k;
    }
    // DBCREATE with three arguments leaves no work area open
    EXPECT_EQ(ALIAS(1), "");
    EXPECT_EQ(SELECT(), 1);
}

// The fifth field adds one descriptor, so the header is 32 + 5 * 32 + 2 = 194 bytes and the file
// 195. The memo field takes 10 bytes in the record, which grows from 50 to 60. Its descriptor
// starts at 32 * 5 = 160.
TEST_F(LayoutTest, MemoFieldGivesVersionF5AndItsMemoFile) {
    Value s = sampleStructure();
    s.list().push_back(field("NOTES", "M", 10));
    ASSERT_TRUE(DBCREATE("withmemo", s, "DBFCDX"));
    const std::string f = bytes("withmemo.dbf");
    ASSERT_EQ(f.size(), 195u);
    EXPECT_EQ(byteAt(f, 0), 0xF5);
    EXPECT_EQ(le16(f, 8), 194);
    EXPECT_EQ(le16(f, 10), 60);
    EXPECT_EQ(f[32 * 5 + 11], 'M');
    EXPECT_EQ(byteAt(f, 32 * 5 + 16), 10);
    EXPECT_EQ(byteAt(f, 194), 0x1A);
    EXPECT_EQ(bytes("withmemo.fpt").size(), 1024u);
}

// 300 is 0x012C: the low byte 0x2C goes into the length byte and the high byte 0x01 into the one
// for decimals.
TEST_F(LayoutTest, LongCharacterFieldStoresLengthInTwoBytes) {
    ASSERT_TRUE(DBCREATE("long", structure({field("TXT", "C", 300)}), "DBFCDX"));
    const std::string f = bytes("long.dbf");
    EXPECT_EQ(byteAt(f, 32 + 16), 0x2C);
    EXPECT_EQ(byteAt(f, 32 + 17), 0x01);
    EXPECT_EQ(le16(f, 10), 301);
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "long"));
    EXPECT_EQ(DBFIELDINFO(DBS_LEN, 1).toInt(), 300);
    const List st = DBSTRUCT();
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].list()[2].toInt(), 300);
    // The high byte of the length must not be reported as a decimal count of 1.
    EXPECT_EQ(st[0].list()[3].toInt(), 0);
}

TEST_F(LayoutTest, NamesAreCutToTenCharactersAndMayRepeat) {
    ASSERT_TRUE(DBCREATE("names",
                         structure({field("nome_do_cliente", "C", 5), field("NOME_DO_CLIENTE_2", "C", 6),
                                    field(" \t\r\nshort  ", "c", 2)}),
                         "DBFCDX"));
    const std::string f = bytes("names.dbf");
    // Names lose surrounding white space, become upper case and are cut to 10 characters, which
    // leaves the eleventh byte as a zero. The first two names become equal by the cut, and both
    // are kept.
    EXPECT_EQ(f.substr(32, 11), std::string("NOME_DO_CL\0", 11));
    EXPECT_EQ(f.substr(64, 11), std::string("NOME_DO_CL\0", 11));
    EXPECT_EQ(f.substr(96, 11), std::string("SHORT\0\0\0\0\0\0", 11));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "names"));
    EXPECT_EQ(FCOUNT(), 3);
    EXPECT_EQ(FIELDNAME(1), "NOME_DO_CL");
    EXPECT_EQ(FIELDNAME(2), "NOME_DO_CL");
    // A search by name finds the first of the equal names, so the second field is reached by its
    // number.
    EXPECT_EQ(FIELDPOS("nome_do_cl"), 1);
    ASSERT_TRUE(DBAPPEND());
    EXPECT_TRUE(FIELDPUT(1, "aaaaa").isText());
    EXPECT_TRUE(FIELDPUT(2, "bbbbbb").isText());
    EXPECT_EQ(FIELDGET(1).text(), "aaaaa");
    EXPECT_EQ(FIELDGET(2).text(), "bbbbbb");
}

TEST_F(LayoutTest, RecordCountComesFromTheFileLength) {
    std::vector<std::string> recs;
    for (int k = 0; k < 7; ++k) recs.push_back(" ab" + std::to_string(k));
    std::string f = tableFile(0x03, {descriptor("X", 'C', 3)}, 4, recs, 5);
    f += " zz";  // a partial record
    writeFile(path("seven.dbf"), f);
    // The header says 5, but the data is 7 records of 4 bytes plus 3 loose bytes, or 31 bytes.
    // Whole records count, so the result is 7.
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "seven"));
    EXPECT_EQ(LASTREC(), 7);
    DBGOBOTTOM();
    EXPECT_EQ(FIELDGET(1).text(), "ab6");
    DBCLOSEAREA();
    EXPECT_EQ(bytes("seven.dbf"), f);  // only read: unchanged
}

TEST_F(LayoutTest, ReopenAndCloseLeavesExportedTableUnchanged) {
    ASSERT_TRUE(DBCREATE("exp", sampleStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "exp", "EXP", false));
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(DBAPPEND());
        FIELDPUT(1, "row " + std::to_string(k));
        FIELDPUT(2, num(k * 1.5));
    }
    DBCLOSEAREA();
    std::string before = bytes("exp.dbf");
    // pretend the file was last written on another day, so a rewrite would show
    before[1] = 99;
    // Writing the changed byte back gives a file that differs from what a rewrite today would
    // leave, as the year byte would no longer be 99.
    writeFile(path("exp.dbf"), before);
    ASSERT_EQ(before.size(), 162u + 3 * 50u);  // no 0x1A after the export
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "exp", "EXP", false));
    for (DBGOTOP(); !EOF(); DBSKIP()) FIELDGET(1);
    DBCLOSEAREA();
    EXPECT_EQ(bytes("exp.dbf"), before);
}

// Opening and closing alone wouldn't write anything, so the rewrite is called directly. It cuts
// the file after the last whole record and puts one 0x1A there.
TEST_F(LayoutTest, HeaderRewriteCutsThreeExtraBytesToOneEofByte) {
    std::string f = tableFile(0x03, {descriptor("X", 'C', 3)}, 4, {" abc"});
    const size_t end = f.size();
    f += "xyz";
    writeFile(path("extra.dbf"), f);
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "extra"));
    EXPECT_EQ(LASTREC(), 1);
    currentWorkArea()->rewriteHeader();
    DBCLOSEAREA();
    const std::string g = bytes("extra.dbf");
    ASSERT_EQ(g.size(), end + 1);
    EXPECT_EQ(byteAt(g, end), 0x1A);
    // The comparison starts at 32 because the first 32 bytes hold the date and count, which the
    // rewrite may change. Descriptors and records must stay as they were.
    EXPECT_EQ(g.substr(32, end - 32), f.substr(32, end - 32));
    EXPECT_EQ(le32(g, 4), 1u);
}

// The new record goes at the end of the last whole one, over the "xyz" bytes. The file then grows
// by 4 bytes in total, with no 0x1A behind the record.
TEST_F(LayoutTest, AppendOverwritesTrailingBytesAndEndsAtTheLastRecord) {
    std::string f = tableFile(0x03, {descriptor("X", 'C', 3)}, 4, {" abc"});
    const size_t end = f.size();
    f += "xyz";  // a partial record: not counted, overwritten by the append
    writeFile(path("longer.dbf"), f);
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "longer"));
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(1, "def");
    DBCLOSEAREA();
    const std::string g = bytes("longer.dbf");
    ASSERT_EQ(g.size(), end + 4);
    EXPECT_EQ(g.substr(end), " def");
    EXPECT_EQ(le32(g, 4), 2u);
}

// The created file already ends in 0x1A. A rewrite with no records has to end the file at the same
// 163 bytes and not add a second one.
TEST_F(LayoutTest, HeaderRewriteOfEmptyTableTurnsTheTrailingSpaceIntoEofByte) {
    ASSERT_TRUE(DBCREATE("empty", sampleStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "empty"));
    currentWorkArea()->rewriteHeader();
    DBCLOSEAREA();
    const std::string g = bytes("empty.dbf");
    ASSERT_EQ(g.size(), 163u);
    EXPECT_EQ(byteAt(g, 162), 0x1A);
}

// No field is set after the append, so the record is all spaces, including the number, date and
// logical fields. It starts at byte 162, where the 0x1A of the empty file was.
TEST_F(LayoutTest, AppendAndCloseWritesOneBlankRecord) {
    ASSERT_TRUE(DBCREATE("blank", sampleStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "blank"));
    ASSERT_TRUE(DBAPPEND());
    DBCLOSEAREA();
    const std::string f = bytes("blank.dbf");
    ASSERT_EQ(f.size(), 162u + 50u);
    EXPECT_EQ(le32(f, 4), 1u);
    EXPECT_EQ(f.substr(162), std::string(50, ' '));
}

TEST_F(LayoutTest, BlankRecordOfBinaryFieldsIsZero) {
    ASSERT_TRUE(DBCREATE("bin",
                         structure({field("I", "I", 4), field("B", "B", 8, 2), field("T", "T", 8),
                                    field("D3", "D", 3), field("M4", "M", 4), field("C", "C", 2)}),
                         "DBFCDX"));
    std::string f = bytes("bin.dbf");
    EXPECT_EQ(byteAt(f, 0), 0xF5);
    EXPECT_EQ(byteAt(f, 32 * 3 + 18), 0x04);  // T of length 8 gets the binary flag
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "bin"));
    ASSERT_TRUE(DBAPPEND());
    DBCLOSEAREA();
    f = bytes("bin.dbf");
    // Six descriptors give a header of 32 + 192 + 2 = 226 bytes. The record behind it has a space
    // for the deletion flag, 27 zero bytes for the five binary fields and two spaces for the
    // character field.
    const size_t hl = 32 + 6 * 32 + 2;
    EXPECT_EQ(f.substr(hl), std::string(" ") + std::string(4 + 8 + 8 + 3 + 4, '\0') + "  ");
}

// Shows how a requested type, length and decimals are corrected on creation, read back through
// DBSTRUCT after a reopen.
TEST_F(LayoutTest, CreateTypeTable) {
    Value s = structure({field("A", "n", 300, 0)});
    EXPECT_THROW(DBCREATE("bad", s, "DBFCDX"), ErrorBreak);  // N above 255 is refused
    // Many lengths here are wrong on purpose and get replaced, such as D of 5 by 8 and V of 5 by
    // 6.
    ASSERT_TRUE(DBCREATE("types",
                         structure({field("D", "D", 5), field("L", "L", 9), field("M", "M", 7), field("I", "I", 6),
                                    field("I2", "2", 0), field("Y", "Y", 3), field("Z", "Z", 1, 3),
                                    field("T", "T", 3), field("Q", "Q", 0), field("V", "V", 5),
                                    field("P", "P", 4)}),
                         "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "types"));
    const List st = DBSTRUCT();
    const struct {
        const char* type;
        int len, dec, flags;
    } want[] = {{"D", 8, 0, 0}, {"L", 1, 0, 0}, {"M", 10, 0, 0}, {"I", 4, 0, 0}, {"I", 2, 0, 0},
                {"I", 8, 4, 0}, {"B", 8, 3, 0}, {"T", 8, 0, 0},  {"Q", 1, 0, 4}, {"V", 6, 0, 0},
                {"P", 4, 0, 4}};
    ASSERT_EQ(st.size(), std::size(want));
    for (size_t k = 0; k < st.size(); ++k) {
        const List& e = st[k].list();
        ASSERT_EQ(e.size(), 5u);
        EXPECT_EQ(e[1].text(), want[k].type) << k;
        EXPECT_EQ(e[2].toInt(), want[k].len) << k;
        EXPECT_EQ(e[3].toInt(), want[k].dec) << k;
        EXPECT_EQ(e[4].toInt(), want[k].flags) << k;
    }
}

// Writes the same data once to an exclusive and once to a shared table, then compares the files as
// a whole. Both passes must make the same calls apart from the lock.
TEST_F(LayoutTest, ExclusiveBufferingAndSharedWriteThroughGiveTheSameBytes) {
    const Value s = structure({field("NAME", "C", 12), field("N", "N", 9, 3), field("D", "D", 8)});
    for (const bool shared : {false, true}) {
        const std::string name = shared ? "sh" : "ex";
        ASSERT_TRUE(DBCREATE(name, s, "DBFCDX"));
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", name, std::nullopt, shared));
        for (int k = 1; k <= 5000; ++k) {
            ASSERT_TRUE(DBAPPEND());
            FIELDPUT(1, "name " + std::to_string(k));
            FIELDPUT(2, num(k / 7.0));
            FIELDPUT(3, Date{2460000 + k});
        }
        // rewrite some records after the fact, move around, read back
        for (int k = 1; k <= 5000; k += 97) {
            DBGOTO(k);
            if (shared) {
                // In a shared table an existing record has to be locked before it is changed. The
                // appended records above were filled without a separate lock.
                ASSERT_TRUE(RLOCK());
            }
            FIELDPUT(1, "changed " + std::to_string(k));
        }
        DBGOTOP();
        int n = 0;
        for (; !EOF(); DBSKIP()) {
            ++n;
            // The date grows by one day per record, so it also shows that the skip visits records
            // in order with none left out or repeated.
            ASSERT_EQ(FIELDGET(3).date().day, 2460000 + n);
        }
        EXPECT_EQ(n, 5000);
        DBCLOSEAREA();
    }
    std::string a = bytes("ex.dbf"), b = bytes("sh.dbf");
    EXPECT_EQ(a.size(), b.size());
    EXPECT_EQ(a, b);
}

// The fourth argument true opens the created table in a new area, so it can be filled at once;
// with three arguments it would be closed again.
TEST_F(LayoutTest, CreateInNewAreaKeepsTheTableOpen) {
    ASSERT_TRUE(DBCREATE("kept", sampleStructure(), "DBFCDX", true, "KEPT"));
    EXPECT_EQ(ALIAS(), "KEPT");
    EXPECT_EQ(LASTREC(), 0);
    EXPECT_TRUE(EOF());
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(1, "x");
    DBCLOSEAREA();
    EXPECT_EQ(le32(bytes("kept.dbf"), 4), 1u);
}

TEST_F(LayoutTest, CreateOverwritesAndKeepsForeignMemoFile) {
    writeFile(path("over.dbf"), std::string(500, 'x'));
    writeFile(path("over.fpt"), "not a memo file");
    ASSERT_TRUE(DBCREATE("over", sampleStructure(), "DBFCDX"));
    // The 500 old bytes are gone: the size is that of an empty table with the sample's four
    // fields.
    EXPECT_EQ(bytes("over.dbf").size(), 163u);
    EXPECT_EQ(bytes("over.fpt"), "not a memo file");  // no memo fields: untouched
}

TEST_F(LayoutTest, CreateInSubfolderAddsLowerCaseExtension) {
    std::filesystem::create_directory(path("dbf"));
    ASSERT_TRUE(DBCREATE("dbf\\TEMP", sampleStructure(), "DBFCDX"));
    EXPECT_TRUE(std::filesystem::exists(path("dbf/TEMP.dbf")));
    EXPECT_EQ(ALIAS(), "");
    // found again without regard to case
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "dbf\\temp.DBF", "T1"));
    EXPECT_EQ(FCOUNT(), 4);
}

// A record of 1 + 40000 + 40000 = 80001 bytes doesn't fit the 16-bit length in the header. The
// refusal must come before a file is created and must leave area 7 selected.
TEST_F(LayoutTest, RecordLengthAbove65535IsRefusedWithoutAFile) {
    const Value s = structure({field("A", "C", 40000), field("B", "C", 40000)});
    DBSELECTAREA(7);
    EXPECT_THROW(DBCREATE("huge", s, "DBFCDX"), ErrorBreak);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].genCode, 20);
    EXPECT_EQ(errors[0].subCode, 1021);
    EXPECT_FALSE(std::filesystem::exists(path("huge.dbf")));
    EXPECT_EQ(SELECT(), 7);
    // exactly 65535 is fine
    ASSERT_TRUE(DBCREATE("max", structure({field("A", "C", 40000), field("B", "C", 25534)}), "DBFCDX"));
    // 1 + 40000 + 25534 is the largest value the field can hold.
    EXPECT_EQ(le16(bytes("max.dbf"), 10), 65535);
}

}  // namespace
}  // namespace pelorix::tabletest
