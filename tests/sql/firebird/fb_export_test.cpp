// Exporting Firebird results into table files: a fixture table with one column
// per mapped type (and per mended one), each holding its minimum, maximum,
// NULL and empty value and a typical one, read back by an independent reader
// (dbfread) and compared value by value; and the failures that end a table.
#include "fb_test_support.h"

#include "sql/registry.h"
#include "sql/sql_access.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <map>

using namespace pelorix;
using namespace fbtest;

namespace {

// Fills Firebird tables with extreme, empty, NULL and ordinary values, exports them through Exec
// into table files and compares the files with expected text. Two readers serve the comparison:
// readBack, where a Python script shows field definitions and values, and rawRecords, which cuts
// the records into fields without trimming anything. The report returned by Exec is checked as
// well, for rows, overflowing numbers and numbers turned into logicals. A table has to be closed
// with DBCLOSEAREA before it is read back, and the queries sort by id so that records meet their
// expected lines by position.
class FbExport : public FbTest {
protected:
    ExecResult exportTo(SR_CONNECTION* c, const std::string& table, const std::string& file) {
        ExecArgs a;
        a.fetch = true;
        a.outputFile = "dbf\\" + file;
        a.alias = "relator1";
        a.skipRecno = true;
        ExecResult r = c->Exec("select * from " + c->QuoteIdentifier(table), a);
        if (SELECT("relator1") != 0) {
            DBSELECTAREA("relator1");
            DBCLOSEAREA();
        }
        return r;
    }
    // Every record as "NAME=value" lines, read by dbfread: numbers as the
    // digits stored in the file, text escaped, memos as length and ends.
    std::string readBack(const std::string& file) {
        // The first line printed describes the fields, and one line per record follows. parseN
        // replaces the library's conversion to a number, so digits lost in a float cannot hide and
        // a field full of asterisks comes through as it stands. Memos are cut down to their
        // length, first six and last three characters, which keeps a memo of 100000 characters
        // readable and still shows whether its end arrived.
        const std::string script = R"PY(
import sys, dbfread
from dbfread import FieldParser
class Raw(FieldParser):
    def parseN(self, field, data):
        return data.decode('ascii').strip()
t = dbfread.DBF(sys.argv[1], encoding='latin-1', parserclass=Raw, char_decode_errors='strict')
print('|'.join('%s %s %d %d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))
for r in t:
    out = []
    for k, v in r.items():
        if t.field_names and [f for f in t.fields if f.name == k][0].type == 'M':
            v = v or ''
            out.append('%s=%d:%s:%s' % (k, len(v), ascii(v[:6]), ascii(v[-3:])))
        else:
            out.append('%s=%s' % (k, ascii(v)))
    print(' '.join(out))
)PY";
        return runPython(script, (dir_ / "dbf" / (file + ".dbf")).string());
    }
};

// The inserts that give no column list fill these columns by position, and the expected lines
// follow the same order, so a column added or moved here has to be changed in both places.
const char* kAllTypes =
    "create table alltypes (id integer not null, c10 char(10), v20 varchar(20), si smallint, ns numeric(4,1), "
    "i integer, bi bigint, n18 numeric(18,4), d18 decimal(18,12), ni numeric(9,2), fl float, dp double precision, "
    "dt date, tm time, ts timestamp, bt blob sub_type text, bb blob sub_type binary, bo boolean)";

// Rows: 1 minimum, 2 maximum, 3 NULL, 4 empty, 5 typical values.
const char* kRows[] = {
    "insert into alltypes values (1, '!', '!', -32768, -3276.8, -2147483648, -9223372036854775808, "
    "-99999999999999.9999, -999999.999999999999, -9999999.99, -3.4028234e38, -1.7976931348623157e308, "
    "'0001-01-01', '00:00:00.0000', '0001-01-01 00:00:00.0000', 'a', 'b', false)",
    "insert into alltypes select 2, '\xc3\x80\xc3\x89\xc3\x8e\xc3\xb5\xc3\xbc\xc3\x9f\xc3\xbf\xc2\xa1\xc2\xbf\xc3\x91', "
    "'" "\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf"
    "\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf', 32767, 3276.7, 2147483647, "
    "9223372036854775807, 99999999999999.9999, 999999.999999999999, 9999999.99, 3.4028234e38, "
    "1.7976931348623157e308, '9999-12-31', '23:59:59.9999', '9999-12-31 23:59:59.9999', list(u, ''), "
    "list(u, ''), true from (with recursive r(i) as (select 0 from rdb$database union all select i + 1 from r "
    "where i < 99) select lpad('', 999, '\xc3\xbc') || 'z' as u from r)",
    "insert into alltypes (id) values (3)",
    "insert into alltypes values (4, '', '', 0, 0, 0, 0, 0, 0, 0, 0, 0, '2011-05-03', '10:20:30.1234', "
    "'2011-05-03 10:20:30.1234', '', '', false)",
    "insert into alltypes values (5, 'abc', 'Gr\xc3\xbc\xc3\x9f" "e', 5, -0.5, 42, 1234567890123, 12345.6789, "
    "0.000000000001, -0.05, 1234567.0, 0.015, '2024-02-29', '08:05:09.0000', '2024-02-29 08:05:09.0500', 'x', 'y', "
    "true)",
};

TEST_F(FbExport, EveryColumnTypeIsWrittenAndReadBackValueByValue) {
    REQUIRE_FIREBIRD();
    ScopedFbDatabase db(*env_);
    FbAdmin admin(db.attachText(), env_->user, env_->password);
    admin.exec(kAllTypes);
    // Row 2 builds its blobs from 100 pieces, each of 999 letters ü and a final z. The text blob
    // must come back as 100 * 1000 = 100000 characters in the connection's character set. The
    // binary blob keeps its UTF-8 bytes, two for each ü, which makes 100 * (999 * 2 + 1) = 199900.
    for (const char* row : kRows) admin.exec(row);
    SR_CONNECTION* c = connect(db.attachText());
    ASSERT_NE(c, nullptr);
    ExecResult r = c->Exec("select * from alltypes order by id", [] {
        ExecArgs a;
        a.fetch = true;
        a.outputFile = "dbf\\alltypes";
        a.alias = "relator1";
        a.skipRecno = true;
        return a;
    }());
    ASSERT_TRUE(r.ok) << r.error;
    // The export leaves its table open in the current work area. Closing it here makes sure that
    // the Python process below reads a finished file.
    DBCLOSEAREA();
    EXPECT_EQ(r.report.rows, 5u);
    // Numbers wider than their field: asterisks, counted per column.
    std::map<std::string, uint64_t> overflow;
    for (const ColumnCount& k : r.report.overflow) overflow[k.column] = k.count;
    // The fields are 19 wide. The least BIGINT needs 20 characters with its sign, while the
    // greatest has exactly 19 digits and fits, so BI counts once. N18 behaves alike:
    // -99999999999999.9999 takes 20 characters and the positive value 19. FL and DP overflow at
    // both ends, since their extremes run to dozens or hundreds of digits.
    EXPECT_EQ(overflow, (std::map<std::string, uint64_t>{{"BI", 1}, {"N18", 1}, {"FL", 2}, {"DP", 2}}));
    // SMALLINT values other than 0 and 1 made logicals: -32768, 32767, 5.
    ASSERT_EQ(r.report.logicalCoerced.size(), 1u);
    // The NULL in row 3 and the 0 in row 4 also end up as False, but neither is counted as
    // coerced.
    EXPECT_EQ(r.report.logicalCoerced[0], (ColumnCount{"SI", 3}));

    const std::string stars(19, '*');
    const std::string out = readBack("alltypes");
    // Entry 0 is the line of field definitions, and entries 1 to 5 are the records. D18 has twelve
    // decimals in the database and six in the file, so 999999.999999999999 is rounded up to
    // 1000000.000000 and the 0.000000000001 of row 5 becomes 0.000000. NULL is written as zero in
    // number fields and False in logicals; in the date it reads as None, in the character fields
    // and memos as empty text.
    const std::vector<std::string> want = {
        "ID N 19 0|C10 C 10 0|V20 C 20 0|SI L 1 0|NS N 7 1|I N 19 0|BI N 19 0|N18 N 19 4|D18 N 19 6|NI N 19 2|"
        "FL N 19 3|DP N 19 3|DT D 8 0|TM C 13 0|TS C 24 0|BT M 10 0|BB M 10 0|BO L 1 0",
        "ID='1' C10='!' V20='!' SI=False NS='-3276.8' I='-2147483648' BI='" + stars + "' N18='" + stars +
            "' D18='-1000000.000000' NI='-9999999.99' FL='" + stars + "' DP='" + stars +
            "' DT=datetime.date(1, 1, 1) TM='00:00:00.0000' TS='0001-01-01 00:00:00.0000' BT=1:'a':'a' BB=1:'b':'b' "
            "BO=False",
        "ID='2' C10='\\xc0\\xc9\\xce\\xf5\\xfc\\xdf\\xff\\xa1\\xbf\\xd1' V20='" + [] {
            std::string s;
            // Adds the four characters of the escape as Python's ascii prints it, not the byte
            // itself.
            for (int k = 0; k < 20; ++k) s += "\\xff";
            return s;
        }() + "' SI=True NS='3276.7' I='2147483647' BI='9223372036854775807' N18='99999999999999.9999' "
              "D18='1000000.000000' NI='9999999.99' FL='" + stars + "' DP='" + stars +
              "' DT=datetime.date(9999, 12, 31) TM='23:59:59.9999' TS='9999-12-31 23:59:59.9999' "
              "BT=100000:'\\xfc\\xfc\\xfc\\xfc\\xfc\\xfc':'\\xfc\\xfcz' BB=199900:'\\xc3\\xbc\\xc3\\xbc\\xc3\\xbc':'\\xc3\\xbcz' "
              "BO=True",
        "ID='3' C10='' V20='' SI=False NS='0.0' I='0' BI='0' N18='0.0000' D18='0.000000' NI='0.00' FL='0.000' "
        "DP='0.000' DT=None TM='' TS='' BT=0:'':'' BB=0:'':'' BO=False",
        "ID='4' C10='' V20='' SI=False NS='0.0' I='0' BI='0' N18='0.0000' D18='0.000000' NI='0.00' FL='0.000' "
        "DP='0.000' DT=datetime.date(2011, 5, 3) TM='10:20:30.1234' TS='2011-05-03 10:20:30.1234' BT=0:'':'' "
        "BB=0:'':'' BO=False",
        "ID='5' C10='abc' V20='Gr\\xfc\\xdfe' SI=True NS='-0.5' I='42' BI='1234567890123' N18='12345.6789' "
        "D18='0.000000' NI='-0.05' FL='1234567.000' DP='0.015' DT=datetime.date(2024, 2, 29) TM='08:05:09.0000' "
        "TS='2024-02-29 08:05:09.0500' BT=1:'x':'x' BB=1:'y':'y' BO=True",
    };
    std::vector<std::string> got;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) got.push_back(line);
    // Has to stop the test when the counts differ, because the loop below indexes both lists up to
    // the expected size.
    ASSERT_EQ(got.size(), want.size()) << out;
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "line " << k;
    // BOOLEAN's line is written once for the column, not once per row.
    const std::string fbLog = readFile("fb.log");
    EXPECT_EQ(countLines(fbLog, "Unrecognized data type returned in query: 32764"), 1) << fbLog;
    EXPECT_EQ(countLines(fbLog, "Unsupported data type"), 0) << fbLog;
}

// The fields of every record as "NAME=[bytes]", straight from the file's
// header and records: what the export wrote, byte for byte.
std::string rawRecords(const std::filesystem::path& file) {
    const std::string t = readFile(file);
    // The fixed part of the header takes 32 bytes. The text returned here matches no expected
    // record, so a missing or cut file shows up as a failed comparison.
    if (t.size() < 32) return "short file";
    // Reads two bytes with the lower one first, as the format stores its lengths: 0x21 followed by
    // 0x02 gives 2 * 256 + 33 = 545. The casts to unsigned char keep bytes from 0x80 upwards from
    // turning negative.
    const auto word = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(t[at])) |
                                              static_cast<size_t>(static_cast<unsigned char>(t[at + 1])) << 8; };
    const size_t headerLen = word(8), recordLen = word(10);
    std::vector<std::pair<std::string, size_t>> fields;
    // Field descriptors are 32 bytes each and end at a carriage return. The name runs from the
    // start of its descriptor to the first zero byte, and the field's length is the byte at offset
    // 16.
    for (size_t at = 32; at + 32 <= headerLen && t[at] != '\r'; at += 32)
        fields.emplace_back(std::string(t.c_str() + at), static_cast<unsigned char>(t[at + 16]));
    std::string out;
    // Takes whole records only, so an end-of-file mark after the last record is not mistaken for
    // another one.
    for (size_t rec = headerLen; rec + recordLen <= t.size(); rec += recordLen) {
        size_t at = rec + 1;  // past the deletion flag
        for (const auto& [name, len] : fields) {
            // Each field ends with a blank after its bracket, which is why the expected lines end
            // in one and why a search can begin with a blank before the field's name.
            out += name + "=[" + t.substr(at, len) + "] ";
            at += len;
        }
        out += "\n";
    }
    return out;
}

// Each integer type at its least and greatest value, at scale 0 and at its
// widest scale, with fractions that round half away from zero into a field
// with fewer decimals; the first and last day; times and timestamps with
// fractions; NULL everywhere.
const char* kEdgeTypes =
    "create table edges (id integer not null, si smallint, n44 numeric(4,4), n41 numeric(4,1), i integer, "
    "n99 numeric(9,9), n92 numeric(9,2), bi bigint, n1818 numeric(18,18), n182 numeric(18,2), "
    "n1810 numeric(18,10), n1812 numeric(18,12), dt date, tm time, ts timestamp, bo boolean)";

// Rows 1 and 2 hold the least and greatest stored integer at each scale: a NUMERIC(4,4) sits in a
// SMALLINT, so -32768 becomes -3.2768. Row 3 is NULL apart from its id. Rows 4 and 5 take the
// smallest steps around zero, values on both sides of a rounding limit, and the days around
// 1858-11-17, the day Firebird counts its dates from. In row 6, 0.00000000005 has one digit more
// than N1810 holds, so the server already rounds it to 0.0000000001 when storing it.
const char* kEdgeRows[] = {
    "insert into edges values (1, -32768, -3.2768, -3276.8, -2147483648, -2.147483648, -21474836.48, "
    "-9223372036854775808, -9.223372036854775808, -92233720368547758.08, -922337203.6854775808, "
    "-9223372.036854775808, '0001-01-01', '00:00:00.0000', '0001-01-01 00:00:00.0000', false)",
    "insert into edges values (2, 32767, 3.2767, 3276.7, 2147483647, 2.147483647, 21474836.47, "
    "9223372036854775807, 9.223372036854775807, 92233720368547758.07, 922337203.6854775807, "
    "9223372.036854775807, '9999-12-31', '23:59:59.9999', '9999-12-31 23:59:59.9999', true)",
    "insert into edges (id) values (3)",
    "insert into edges values (4, 1, 0.0001, -0.1, -1, -0.000000001, 0.01, -1, -0.000000000000000001, -0.01, "
    "-0.0000000001, -0.000000499999, '1858-11-17', '00:00:00.0001', '1858-11-17 00:00:00.0001', true)",
    "insert into edges values (5, 0, -0.0001, 0.5, 0, 0.000000001, -0.01, 0, 0.000000000000000001, 0.01, "
    "0.0000000001, -0.0000005, '1858-11-16', '12:00:00.5000', '1858-11-16 23:59:59.9999', false)",
    "insert into edges values (6, -1, 0.5, -0.5, 1000000, 0.5, -0.5, 1234567890123456789, 0.5, -0.5, "
    "0.00000000005, 0.0000005, '1970-01-01', '13:14:15.1617', '2000-02-29 13:14:15.1617', null)",
};

TEST_F(FbExport, EdgeValuesOfEveryNumberDateAndTimeTypeKeepTheirBytes) {
    REQUIRE_FIREBIRD();
    ScopedFbDatabase db(*env_);
    FbAdmin admin(db.attachText(), env_->user, env_->password);
    admin.exec(kEdgeTypes);
    for (const char* row : kEdgeRows) admin.exec(row);
    SR_CONNECTION* c = connect(db.attachText());
    ASSERT_NE(c, nullptr);
    ExecArgs a;
    a.fetch = true;
    a.outputFile = "dbf\\edges";
    a.alias = "relator1";
    a.skipRecno = true;
    const ExecResult r = c->Exec("select * from edges order by id", a);
    // Closed ahead of the assertion below, which leaves the test at once on failure and would keep
    // the table open.
    DBCLOSEAREA();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.rows, 6u);
    std::map<std::string, uint64_t> overflow;
    for (const ColumnCount& k : r.report.overflow) overflow[k.column] = k.count;
    // BI overflows only at its minimum, which needs 20 characters. N182 and N1810 overflow at both
    // ends of a field 19 wide: 92233720368547758.08 and 922337203.6854775807 take 20 characters
    // even without a sign.
    EXPECT_EQ(overflow, (std::map<std::string, uint64_t>{{"BI", 1}, {"N182", 2}, {"N1810", 2}}));
    ASSERT_EQ(r.report.logicalCoerced.size(), 1u);
    EXPECT_EQ(r.report.logicalCoerced[0], (ColumnCount{"SI", 3}));  // -32768, 32767, -1

    const std::string stars(19, '*');
    // Numbers stand right-aligned in their fields. N1812 is reduced to six decimals:
    // -0.000000499999 in row 4 lies below the half and becomes 0.000000 without a minus sign,
    // while -0.0000005 in row 5 is exactly the half and becomes -0.000001. In SI the coerced
    // negative values -32768 and -1 are written as F, and 32767 as T. A NULL date or time fills
    // its field with blanks, whereas a NULL number is a zero with the field's decimals.
    const std::vector<std::string> want = {
        "ID=[                  1] SI=[F] N44=[-3.2768] N41=[-3276.8] I=[        -2147483648] "
        "N99=[       -2.147483648] N92=[       -21474836.48] BI=[" + stars + "] N1818=[          -9.223372] "
        "N182=[" + stars + "] N1810=[" + stars + "] N1812=[    -9223372.036855] DT=[00010101] TM=[00:00:00.0000] "
        "TS=[0001-01-01 00:00:00.0000] BO=[F] ",
        "ID=[                  2] SI=[T] N44=[ 3.2767] N41=[ 3276.7] I=[         2147483647] "
        "N99=[        2.147483647] N92=[        21474836.47] BI=[9223372036854775807] N1818=[           9.223372] "
        "N182=[" + stars + "] N1810=[" + stars + "] N1812=[     9223372.036855] DT=[99991231] TM=[23:59:59.9999] "
        "TS=[9999-12-31 23:59:59.9999] BO=[T] ",
        "ID=[                  3] SI=[F] N44=[ 0.0000] N41=[    0.0] I=[                  0] "
        "N99=[        0.000000000] N92=[               0.00] BI=[                  0] N1818=[           0.000000] "
        "N182=[               0.00] N1810=[       0.0000000000] N1812=[           0.000000] DT=[        ] "
        "TM=[             ] TS=[                        ] BO=[F] ",
        "ID=[                  4] SI=[T] N44=[ 0.0001] N41=[   -0.1] I=[                 -1] "
        "N99=[       -0.000000001] N92=[               0.01] BI=[                 -1] N1818=[           0.000000] "
        "N182=[              -0.01] N1810=[      -0.0000000001] N1812=[           0.000000] DT=[18581117] "
        "TM=[00:00:00.0001] TS=[1858-11-17 00:00:00.0001] BO=[T] ",
        "ID=[                  5] SI=[F] N44=[-0.0001] N41=[    0.5] I=[                  0] "
        "N99=[        0.000000001] N92=[              -0.01] BI=[                  0] N1818=[           0.000000] "
        "N182=[               0.01] N1810=[       0.0000000001] N1812=[          -0.000001] DT=[18581116] "
        "TM=[12:00:00.5000] TS=[1858-11-16 23:59:59.9999] BO=[F] ",
        "ID=[                  6] SI=[F] N44=[ 0.5000] N41=[   -0.5] I=[            1000000] "
        "N99=[        0.500000000] N92=[              -0.50] BI=[1234567890123456789] N1818=[           0.500000] "
        "N182=[              -0.50] N1810=[       0.0000000001] N1812=[           0.000001] DT=[19700101] "
        "TM=[13:14:15.1617] TS=[2000-02-29 13:14:15.1617] BO=[F] ",
    };
    std::vector<std::string> got;
    // Reads the bytes directly, because readBack strips the numbers and would hide a wrong
    // alignment or width.
    std::istringstream in(rawRecords(dir_ / "dbf" / "edges.dbf"));
    for (std::string line; std::getline(in, line);) got.push_back(line);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "record " << k + 1;
}

// Appended to a table file that exists, a timestamp or a time goes into a
// memo field or a character field of any width as its text would: whole,
// cut or padded.
TEST_F(FbExport, TimesAppendedToAnExistingTableKeepTheirTextInEveryTextField) {
    REQUIRE_FIREBIRD();
    ScopedFbDatabase db(*env_);
    FbAdmin admin(db.attachText(), env_->user, env_->password);
    admin.exec("create table clock (id integer not null, ts timestamp, tm time)");
    admin.exec("insert into clock values (1, '2011-05-03 10:20:30.1234', '08:05:09.0500')");
    admin.exec("insert into clock (id) values (2)");
    SR_CONNECTION* c = connect(db.attachText());
    ASSERT_NE(c, nullptr);
    // Builds one row of the structure for DBCREATE: name, type, length and a decimal count of 0,
    // which suits text and memo fields.
    const auto field = [](const char* name, const char* type, int len) {
        return Value(List{Value(name), Value(type), Value(len), Value(0)});
    };
    // The field names differ from those of the query's columns, so the values below can only
    // arrive by position.
    ASSERT_TRUE(DBCREATE(Value("dbf\\clock"),
                         Value(List{field("A", "M", 10), field("B", "C", 5), field("C", "C", 30), field("D", "M", 10),
                                    field("E", "C", 13)}),
                         "DBFCDX", true, "relator1"));
    ExecArgs a;
    a.fetch = true;
    a.outputFile = "dbf\\clock";
    a.alias = "relator1";
    // The repeated columns give each field its case: ts goes into memo A, tm into B with 5
    // characters, ts into C with 30, tm into memo D and ts into E with 13.
    const ExecResult r = c->Exec("select ts, tm, ts, tm, ts from clock order by id", a);
    DBCLOSEAREA();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.rows, 2u);
    const std::string out = runPython(R"PY(
import sys, dbfread
for r in dbfread.DBF(sys.argv[1], encoding='latin-1', char_decode_errors='strict'):
    print('|'.join('%s=%s' % (k, ascii(v)) for k, v in r.items()))
)PY", (dir_ / "dbf" / "clock.dbf").string());
    // B keeps the first 5 characters of 08:05:09.0500, and E the first 13 of the timestamp, which
    // ends just after the hour. For the NULL row, dbfread gives None for an empty memo but an
    // empty string for a blank character field.
    EXPECT_EQ(out,
              "A='2011-05-03 10:20:30.1234'|B='08:05'|C='2011-05-03 10:20:30.1234'|D='08:05:09.0500'|"
              "E='2011-05-03 10'\n"
              "A=None|B=''|C=''|D=None|E=''\n");
    // The wider character field is padded with blanks, byte for byte.
    const std::string raw = rawRecords(dir_ / "dbf" / "clock.dbf");
    // The timestamp's text has 24 characters, so six blanks must fill the field of 30. The reader
    // above drops trailing blanks and could not show them.
    EXPECT_NE(raw.find(" C=[2011-05-03 10:20:30.1234      ] "), std::string::npos) << raw;
}

}  // namespace
