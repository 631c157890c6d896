// Exporting a query result into a table file: every mapped column type, read
// back through the table layer and through an independent reader (dbfread).
#include "base/day_number.h"
#include "sql/sql_access.h"
#include "sql_test_support.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace pelorix;
using namespace sqltest;

namespace {

// Exports query results through Exec and compares structure and values with what the server was
// given. Most tests that need tables fill a scoped database through an AdminSession, export over a
// second connection, and then read from the work area the export leaves open or from the file
// reopened under the alias CHECK. The arguments choose the destination: outputFile a table file,
// rows a list in memory, neither of them the text in cResult. Field reads use the current work
// area and record, so the checks depend on the DBGOTO before them.
class ExportTypes : public SqlTest {};

// Members follow the order of a DBSTRUCT entry: name, type letter, length, decimals.
struct FieldWant {
    const char* name;
    const char* type;
    int len, dec;
};

// One entry for each column of alltypes, in the same order, since the check goes by index.
// DECIMAL(10,2) becomes 12 wide, with room for sign and point; the ENUM is as wide as its longest
// member (ccc, 3), and the SET as all its members joined by commas (x,yy, 4).
const std::vector<FieldWant> kStructure = {
    {"I", "N", 11, 0},  {"IU", "N", 11, 0}, {"BI", "N", 19, 0},  {"T1", "L", 1, 0},   {"TI", "L", 1, 0},
    {"SI", "N", 6, 0},  {"MI", "N", 8, 0},  {"DE", "N", 12, 2},  {"FL", "N", 18, 6},  {"DB", "N", 18, 6},
    {"FD", "N", 12, 3}, {"D", "D", 8, 0},   {"DT", "C", 19, 0},  {"TS", "C", 19, 0},  {"TM", "C", 10, 0},
    {"YR", "N", 4, 0},  {"C", "C", 10, 0},  {"VC", "C", 100, 0}, {"TX", "M", 10, 0},  {"LT", "M", 10, 0},
    {"BL", "M", 10, 0}, {"EN", "C", 3, 0},  {"ST", "C", 4, 0},  {"BT", "N", 19, 0},  {"JS", "M", 10, 0},
    {"VB", "C", 16, 0}, {"BN", "C", 4, 0},  {"G", "M", 10, 0}};

// A table exported with its own alias; the report of the export.
ExportReport exportTable(SR_CONNECTION& c, const std::string& table) {
    ExecArgs a;
    a.fetch = true;
    a.outputFile = "dbf\\" + table;
    a.alias = "OUT_" + table;
    ExecResult r = c.Exec("select * from " + c.QuoteIdentifier(table), a);
    // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns a report.
    EXPECT_TRUE(r.ok) << r.error;
    // The file is closed so that a test can open it again. The alias is looked up first, as a
    // failed export may leave none open.
    if (SELECT(*a.alias) != 0) {
        DBSELECTAREA(*a.alias);
        DBCLOSEAREA();
    }
    return r.report;
}

// n must be at least the length of s: the subtraction is unsigned and would wrap to a huge count.
std::string padded(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// Script and argument are put between single quotes for the shell, so neither may contain one.
// Standard error is joined to the output, which makes a Python traceback show up in the
// comparison; the exit status is not looked at.
std::string runPython(const std::string& script, const std::string& arg) {
    std::string cmd = "/usr/bin/python3 -c '" + script + "' '" + arg + "' 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

TEST_F(ExportTypes, EveryColumnTypeIsWrittenAndReadsBack) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    AdminSession admin(*env_, db.name());
    admin.exec(
        "CREATE TABLE alltypes (i INT, iu INT UNSIGNED, bi BIGINT, t1 TINYINT(1), ti TINYINT, si SMALLINT, mi "
        "MEDIUMINT, de DECIMAL(10,2), fl FLOAT, db DOUBLE, fd DOUBLE(10,3), d DATE, dt DATETIME, ts TIMESTAMP NULL, "
        "tm TIME, yr YEAR, c CHAR(10), vc VARCHAR(100), tx MEDIUMTEXT, lt LONGTEXT, bl BLOB, en ENUM('a','bb','ccc'), st "
        "SET('x','yy'), bt BIT(8), js JSON, vb VARBINARY(16), bn BINARY(4), g POINT)");
    // The UTF-8 literal is split before the e because a hex escape takes in every hex digit that
    // follows it. The memo text of 70,003 bytes is longer than a 16-bit length can state.
    admin.exec(
        "INSERT INTO alltypes VALUES (-5, 4000000000, 9000000000000000000, 1, 0, -32768, -8388608, 12345.67, 1.5, "
        "0.015, 1234.567, '2024-01-31', '2024-01-31 08:05:09', '2024-01-31 08:05:09', '12:34:56', 2024, 'abc', "
        "'Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac', CONCAT(REPEAT('x', 70000), 'END'), 'line1\\r\\nline2', X'00FF0041', "
        "'bb', 'x,yy', b'10100101', '{\"a\": 1}', X'0102', 'ab', ST_GeomFromText('POINT(1 2)'))");
    // No column has a default, so this row is NULL throughout; the next one sets only the date.
    admin.exec("INSERT INTO alltypes () VALUES ()");
    admin.exec("INSERT INTO alltypes (d) VALUES ('0000-00-00')");

    SR_CONNECTION* c = connect(db.name());
    ASSERT_NE(c, nullptr);
    ExecArgs a;
    a.fetch = true;
    a.outputFile = "dbf\\alltypes";
    a.alias = "relator1";
    a.skipRecno = true;
    ExecResult r = c->Exec("select * from " + c->QuoteIdentifier("alltypes"), a);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.rows, 3u);
    EXPECT_TRUE(r.report.overflow.empty());
    EXPECT_TRUE(r.report.logicalCoerced.empty());
    // Values of the types without a mapping of their own, NULLs not counted.
    EXPECT_EQ(r.report.unmapped, (std::vector<ColumnCount>{{"YR", 1}, {"BT", 1}, {"G", 1}}));
    // Exec leaves the new table selected, its alias in upper case. It is closed here so that the
    // checks below read the file and not the open work area.
    EXPECT_EQ(ALIAS(), "RELATOR1");
    DBCLOSEAREA();
    EXPECT_TRUE(std::filesystem::exists("dbf/alltypes.dbf"));
    EXPECT_TRUE(std::filesystem::exists("dbf/alltypes.fpt"));
    // YEAR and BIT have no mapping of their own: logged, and kept as numbers.
    std::string log = readFile("sqlerror.log");
    EXPECT_NE(log.find("Invalid data type in query : 13\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid data type in query : 16\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid data type in query : 255\n"), std::string::npos) << log;

    ASSERT_TRUE(DBUSEAREA(true, std::string("DBFCDX"), Value("dbf\\alltypes"), std::string("CHECK")));
    List st = DBSTRUCT();
    ASSERT_EQ(st.size(), kStructure.size());
    for (size_t i = 0; i < st.size(); ++i) {
        const List& f = st[i].list();
        EXPECT_EQ(f[0].text(), kStructure[i].name);
        EXPECT_EQ(f[1].text(), kStructure[i].type) << kStructure[i].name;
        EXPECT_EQ(f[2].toInt(), kStructure[i].len) << kStructure[i].name;
        EXPECT_EQ(f[3].toInt(), kStructure[i].dec) << kStructure[i].name;
    }
    ASSERT_EQ(LASTREC(), 3);

    auto num = [](const char* n) { return FIELDGETNAME(n).toDouble(); };
    auto txt = [](const char* n) -> std::string { return std::string(FIELDGETNAME(n).text()); };
    DBGOTO(1);
    EXPECT_EQ(num("I"), -5);
    EXPECT_EQ(num("IU"), 4000000000.0);
    // Read as an integer because a double holds every whole number only up to 2^53, about
    // 9.007e15.
    EXPECT_EQ(FIELDGETNAME("BI").toInt(), 9000000000000000000LL);
    EXPECT_EQ(FIELDGETNAME("T1"), Value(true));
    EXPECT_EQ(FIELDGETNAME("TI"), Value(false));
    EXPECT_EQ(num("SI"), -32768);
    EXPECT_EQ(num("MI"), -8388608);
    EXPECT_DOUBLE_EQ(num("DE"), 12345.67);
    EXPECT_DOUBLE_EQ(num("FL"), 1.5);
    EXPECT_DOUBLE_EQ(num("DB"), 0.015);
    EXPECT_DOUBLE_EQ(num("FD"), 1234.567);
    EXPECT_EQ(FIELDGETNAME("D").date().day, dayFromCalendar(2024, 1, 31));
    EXPECT_EQ(txt("DT"), "2024-01-31 08:05:09");
    EXPECT_EQ(txt("TS"), "2024-01-31 08:05:09");
    EXPECT_EQ(txt("TM"), padded("12:34:56", 10));
    EXPECT_EQ(num("YR"), 2024);
    EXPECT_EQ(txt("C"), padded("abc", 10));
    EXPECT_EQ(txt("VC"), padded("Gr\xfc\xdf" "e \x80", 100));  // code page 1252
    EXPECT_EQ(txt("TX"), std::string(70000, 'x') + "END");
    EXPECT_EQ(txt("LT"), "line1\r\nline2");
    // The length is given because the value begins with a zero byte, which would end a plain C
    // string at once.
    EXPECT_EQ(txt("BL"), std::string("\x00\xff\x00\x41", 4));
    EXPECT_EQ(txt("EN"), padded("bb", 3));
    EXPECT_EQ(txt("ST"), padded("x,yy", 4));
    // The bits 10100101 are 128 + 32 + 4 + 1 = 165.
    EXPECT_EQ(num("BT"), 165);
    EXPECT_EQ(txt("JS"), "{\"a\": 1}");
    EXPECT_EQ(txt("VB"), padded("\x01\x02", 16));
    // The server fills BINARY(4) up with zero bytes, so no blanks are added; the VARBINARY above
    // arrives short and gets them.
    EXPECT_EQ(txt("BN"), std::string("ab\0\0", 4));
    // A geometry is kept as the server sends it: SRID and well-known binary.
    EXPECT_EQ(txt("G").size(), 25u);

    // All NULL: zeros, false, empty dates, blanks, empty memos.
    DBGOTO(2);
    EXPECT_EQ(num("I"), 0);
    EXPECT_EQ(FIELDGETNAME("T1"), Value(false));
    EXPECT_TRUE(FIELDGETNAME("D").date().empty());
    EXPECT_EQ(txt("C"), std::string(10, ' '));
    EXPECT_EQ(txt("TX"), "");
    // The all-zero date is the empty date.
    DBGOTO(3);
    EXPECT_TRUE(FIELDGETNAME("D").date().empty());
    DBCLOSEAREA();

    // An independent reader sees the same values (memo text byte for byte).
    const std::string script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding=\"latin-1\", load=True)\n"
        "r = t.records[0]\n"
        "print(len(t.records), r[\"I\"], r[\"BI\"], r[\"DE\"], r[\"T1\"], r[\"D\"], r[\"FD\"])\n"
        "print(r[\"TX\"].encode(\"latin-1\") == b\"x\" * 70000 + b\"END\", r[\"LT\"].encode(\"latin-1\").hex(),"
        " bytes(r[\"BL\"]).hex() if isinstance(r[\"BL\"], bytes) else r[\"BL\"].encode(\"latin-1\").hex())\n"
        "print(r[\"VC\"].encode(\"latin-1\").hex() == \"4772fcdf652080\", r[\"BT\"], r[\"YR\"])\n";
    std::string out = runPython(script, (dir_ / "dbf" / "alltypes.dbf").string());
    // The first line holds the record count and plain values, the second the memos, the third the
    // code page text, BIT and YEAR. The reader drops trailing blanks, so the hex it gives for VC
    // ends at the byte 80.
    EXPECT_EQ(out,
              "3 -5 9000000000000000000 12345.67 True 2024-01-31 1234.567\n"
              "True 6c696e65310d0a6c696e6532 00ff0041\n"
              "True 165 2024\n");
}

// Numbers arrive as decimal text and are written digit for digit; integer
// fields hold the type's longest value; text comes in code page 1252.
TEST_F(ExportTypes, ExactDigitsFullWidthsAndCodePage1252) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    AdminSession admin(*env_, db.name());
    // INT(4) and MEDIUMINT(3) state display widths narrower than the values they can hold; the
    // fields must follow the type, 11 and 8 wide, and not the declared number.
    admin.exec(
        "CREATE TABLE exact (bi BIGINT, de DECIMAL(17,2), i4 INT(4), m3 MEDIUMINT(3), fm FLOAT(7,2), "
        "dm DOUBLE(12,4), wide DECIMAL(65,30), c CHAR(10), v VARCHAR(64)) CHARACTER SET utf8mb4");
    admin.exec(
        "INSERT INTO exact VALUES (1234567890123456789, 123456789012345.67, 123456, -8388608, 12345.67, "
        "-12345678.1234, 0, 'abc', 'Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xe4\xb8\xad'), "
        "(-1, -0.01, -2147483648, 8388607, -0.5, 0.25, 1.999999999999999999995, NULL, NULL)");
    SR_CONNECTION* c = connect(db.name());
    ASSERT_NE(c, nullptr);
    ExecArgs a;
    a.fetch = true;
    a.outputFile = "dbf\\exact";
    a.alias = "relator1";
    ExecResult r = c->Exec("select * from exact order by bi desc", a);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.report.overflow.empty());

    // The DECIMAL(65,30) column is held to 19 characters: one digit, the point and 17 decimals.
    // FLOAT(7,2) and DOUBLE(12,4) each gain two for sign and point, giving 9 and 14.
    const std::vector<FieldWant> want = {{"BI", "N", 19, 0}, {"DE", "N", 19, 2}, {"I4", "N", 11, 0},
                                         {"M3", "N", 8, 0},  {"FM", "N", 9, 2},  {"DM", "N", 14, 4},
                                         {"WIDE", "N", 19, 17}, {"C", "C", 10, 0}, {"V", "C", 64, 0}};
    List st = DBSTRUCT();
    ASSERT_EQ(st.size(), want.size());
    for (size_t i = 0; i < st.size(); ++i) {
        const List& f = st[i].list();
        EXPECT_EQ(f[0].text(), want[i].name);
        EXPECT_EQ(f[1].text(), want[i].type) << want[i].name;
        EXPECT_EQ(f[2].toInt(), want[i].len) << want[i].name;
        EXPECT_EQ(f[3].toInt(), want[i].dec) << want[i].name;
    }
    DBGOTO(1);
    // Raw field bytes are compared because a way through a double would change the last digits:
    // this number would become 1234567890123456768.
    EXPECT_EQ(dbFieldBytes(1), "1234567890123456789");
    EXPECT_EQ(dbFieldBytes(2), " 123456789012345.67");
    EXPECT_EQ(dbFieldBytes(3), "     123456");
    EXPECT_EQ(dbFieldBytes(4), "-8388608");
    EXPECT_EQ(dbFieldBytes(5), " 12345.67");
    EXPECT_EQ(dbFieldBytes(6), "-12345678.1234");
    EXPECT_EQ(dbFieldBytes(7), "0.00000000000000000");
    EXPECT_EQ(dbFieldBytes(8), "abc       ");
    // One byte per character; a character code page 1252 lacks arrives as "?".
    EXPECT_EQ(dbFieldBytes(9), padded("Gr\xfc\xdf" "e \x80 ?", 64));
    DBGOTO(2);
    EXPECT_EQ(dbFieldBytes(1), "                 -1");
    EXPECT_EQ(dbFieldBytes(2), "              -0.01");
    EXPECT_EQ(dbFieldBytes(3), "-2147483648");
    EXPECT_EQ(dbFieldBytes(5), "    -0.50");
    EXPECT_EQ(dbFieldBytes(6), "        0.2500");
    // The value 1.999... has more decimals than the field's 17, and rounding it there carries all
    // the way up to 2.
    EXPECT_EQ(dbFieldBytes(7), "2.00000000000000000");
    EXPECT_EQ(dbFieldBytes(8), std::string(10, ' '));
}

TEST_F(ExportTypes, EmptyResultGivesAHeaderOnlyTableAndAnOpenAliasIsAppendedTo) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    AdminSession admin(*env_, db.name());
    admin.exec("CREATE TABLE e (a INT, b VARCHAR(5))");
    SR_CONNECTION* c = connect(db.name());
    ASSERT_NE(c, nullptr);
    ExecArgs a;
    a.fetch = true;
    a.outputFile = "dbf\\empty";
    ExecResult r = c->Exec("select * from e", a);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(ALIAS(), "EMPTY");  // the name part of the file is the alias
    EXPECT_EQ(LASTREC(), 0);
    EXPECT_EQ(DBSTRUCT().size(), 2u);
    // With the alias open, rows are appended to it and nothing is created.
    admin.exec("INSERT INTO e VALUES (1, 'x'), (2, 'y')");
    // The lower-case alias finds the open EMPTY, and the different file name shows that an open
    // alias wins over outputFile.
    ExecArgs again = a;
    again.outputFile = "dbf\\other";
    again.alias = "empty";
    r = c->Exec("select * from e", again);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(LASTREC(), 2);
    EXPECT_FALSE(std::filesystem::exists("dbf/other.dbf"));
}

TEST_F(ExportTypes, RecordNumberColumnsAreLeftOut) {
    REQUIRE_SERVER();
    SR_CONNECTION* c = connect(env_->database);
    ASSERT_NE(c, nullptr);
    ExecArgs a;
    a.fetch = true;
    a.outputFile = "dbf\\skip";
    a.skipRecno = true;
    // Both sr_recno and sr_recno2 are to be dropped. They stand between other columns so that a
    // value taken from the wrong position shows: C must be 4, not 3.
    ExecResult r = c->Exec("select 1 as a, 2 as b, 3 as sr_recno, 4 as c, 5 as sr_recno2, 6 as d", a);
    ASSERT_TRUE(r.ok) << r.error;
    List st = DBSTRUCT();
    ASSERT_EQ(st.size(), 4u);
    const char* names[] = {"A", "B", "C", "D"};
    const int values[] = {1, 2, 4, 6};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(st[static_cast<size_t>(i)].list()[0].text(), names[i]);
        DBGOTOP();
        EXPECT_EQ(FIELDGET(i + 1).toInt(), values[i]) << names[i];
    }
}

TEST_F(ExportTypes, ArrayModeGrowsInStepsAndKeepsExactlyTheRows) {
    REQUIRE_SERVER();
    SR_CONNECTION* c = connect(env_->database);
    ASSERT_NE(c, nullptr);
    List rows;
    ExecArgs a;
    a.fetch = true;
    a.rows = &rows;
    ExecResult r = c->Exec("select seq, 1e20, 'ab' from seq_1_to_12", a);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[11].list()[0].toInt(), 12);
    EXPECT_DOUBLE_EQ(rows[0].list()[1].toDouble(), 1e20);  // "1e20" read with its exponent
    // With a row limit one more row than the limit is kept.
    a.rowLimit = 5;
    // The list still holds the 12 rows of the first query, so a size of 6 also shows that Exec
    // replaces its contents instead of adding to them.
    c->Exec("select seq from seq_1_to_12", a);
    EXPECT_EQ(rows.size(), 6u);
}

TEST_F(ExportTypes, TextModeFormatsAHeaderAndRows) {
    REQUIRE_SERVER();
    SR_CONNECTION* c = connect(env_->database);
    ASSERT_NE(c, nullptr);
    ExecArgs a;
    a.fetch = true;
    c->Exec("select 'ab' as name, 7 as n", a);
    // Each column is as wide as the larger of its name and its length ('ab' is
    // 2 bytes wide in code page 1252, an integer 11 wide).
    EXPECT_EQ(c->cResult(), "NAME N---------- \r\nab             7 \r\n");
}

TEST_F(ExportTypes, SlowStatementsAreRecorded) {
    REQUIRE_SERVER();
    SR_CONNECTION* c = connect(env_->database);
    ASSERT_NE(c, nullptr);
    // At a minimum of 0 the sleeping statement is recorded; with 1000 the quick one that follows
    // is not, which leaves a single record.
    c->nTimeTraceMin = 0;
    c->Exec("select sleep(0.05)");
    c->nTimeTraceMin = 1000;
    c->Exec("select 2");
    ASSERT_TRUE(DBUSEAREA(true, std::string("DBFCDX"), Value("long_qry"), std::string("LQ")));
    ASSERT_EQ(LASTREC(), 1);
    DBGOTOP();
    EXPECT_EQ(FIELDGETNAME("COMANDO").text(), "select sleep(0.05)");
    // The bound is the 0.05 second sleep counted in hundredths; a busy server can only make it
    // larger.
    EXPECT_GE(FIELDGETNAME("CUSTO").toInt(), 5);
    EXPECT_EQ(FIELDGETNAME("DATA").date().day, todayDay());
    EXPECT_EQ(FIELDGETNAME("HORA").text().size(), 8u);
}

// Each value is counted once, whatever other columns its row has: a BIT
// column beside a TINYINT does not count the TINYINT's values again.
TEST_F(ExportTypes, EachCoercedLogicalIsCountedOnce) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    AdminSession admin(*env_, db.name());
    admin.exec("CREATE TABLE onlytiny (id INT, flag TINYINT)");
    admin.exec("INSERT INTO onlytiny VALUES (1, 5), (2, 7), (3, 1)");
    admin.exec("CREATE TABLE withbit (id INT, flag TINYINT, b BIT(8))");
    // Flags 5 and 7 are coerced and 1 is not. The NULL leaves two BIT values to be counted as
    // unmapped, so FLAG and B both reach 2, but from different rows.
    admin.exec("INSERT INTO withbit VALUES (1, 5, b'1'), (2, 7, NULL), (3, 1, b'11111111')");
    SR_CONNECTION* c = connect(db.name());
    ASSERT_NE(c, nullptr);
    const std::vector<ColumnCount> twice = {{"FLAG", 2}};
    EXPECT_EQ(exportTable(*c, "onlytiny").logicalCoerced, twice);
    const ExportReport withBit = exportTable(*c, "withbit");
    EXPECT_EQ(withBit.logicalCoerced, twice);
    EXPECT_EQ(withBit.unmapped, (std::vector<ColumnCount>{{"B", 2}}));
    // The log says the same.
    const std::string log = readFile("sqlerror.log");
    // exportTable sets no tableLabel, yet the log gives the plain table name, without the OUT_ of
    // the alias.
    for (const char* table : {"onlytiny", "withbit"})
        EXPECT_NE(log.find(std::string("Table : ") + table + "\tColumn : FLAG\tCount : 2\t\r\n"), std::string::npos)
            << log;
    ASSERT_TRUE(DBUSEAREA(true, std::string("DBFCDX"), Value("dbf\\withbit"), std::string("CHECK")));
    DBGOTO(3);
    // Eight set bits are 255, so the whole byte must arrive as a number and not only its lowest
    // bit.
    EXPECT_EQ(FIELDGETNAME("B").toInt(), 255);
    EXPECT_EQ(FIELDGETNAME("FLAG"), Value(true));
    DBCLOSEAREA();
}

}  // namespace
