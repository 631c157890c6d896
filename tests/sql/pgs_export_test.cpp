// Exporting from a real PostgreSQL server: a table with one column per type,
// each holding its minimum, maximum, NULL, empty and a character outside code
// page 1252, written into a table file and read back value by value with an
// independent reader (python3-dbfread).
#include "pgs_test_support.h"
#include "sql/sql_access.h"
#include "table/table_ops.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace pelorix;
using namespace sqltest;

namespace pelorix {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// ColumnCount. A failed comparison of the count lists then shows entries such as I8:1 instead of
// raw bytes.
void PrintTo(const ColumnCount& c, std::ostream* os) { *os << c.column << ":" << c.count; }
}  // namespace pelorix

namespace {

// One line per record, values separated by '|', as Python prints them;
// numbers as the digits the field holds (asterisks: None).
const char* kReader = R"(
import sys, dbfread
class Digits(dbfread.FieldParser):
    def parseN(self, field, data):
        t = data.strip(b' ')
        return None if not t or t.startswith(b'*') else t.decode('ascii')
t = dbfread.DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict', ignore_missing_memofile=False,
                parserclass=Digits)
print('fields', ','.join('%s:%s:%d:%d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))
for r in t.records:
    out = []
    for k, v in r.items():
        if v is None: out.append('None')
        elif isinstance(v, bool): out.append('T' if v else 'F')
        elif isinstance(v, float): out.append(repr(v))
        elif hasattr(v, 'isoformat'): out.append(v.isoformat())
        else: out.append(str(v))
    print('|'.join(out))
)";

// The output is compared whole, and runCommand returns stderr with stdout, so an import error or a
// missing interpreter counts as "not installed". The path is the one the readers run with, since
// another Python could have other modules.
bool haveDbfread() { return runCommand("/usr/bin/python3 -c 'import dbfread; print(1)'") == "1\n"; }

// Returns the header line with the field list first, then one line per record. If Python fails,
// its error text comes back as lines too, so callers check the number of lines before they index.
std::vector<std::string> readWithDbfread(const std::string& file) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it.
    std::ofstream("reader.py") << kReader;
    std::istringstream out(runCommand("/usr/bin/python3 reader.py " + file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
}

// Must equal what repeat('x', 3000) || 'END' gives in the fixture, 3003 characters; the END shows
// that the tail was not cut off. It stays above kColumns, which copies it during initialisation.
const std::string kLongText = std::string(3000, 'x') + "END";

// One column of the fixture: its declaration, the field it must become, the
// five values inserted (minimum, maximum, NULL, empty, a character outside
// code page 1252; "NULL" where a type has no such value) and what the
// independent reader must see for each (text in code page 1252 as UTF-8).
struct Column {
    const char* name;
    const char* decl;
    // Written as the reader prints a field, name:type:length:decimals, because the header line is
    // compared as one string.
    const char* field;
    // Pasted into the INSERT as it is, so text values bring their own SQL quotes and NULL stands
    // bare.
    std::array<std::string, 5> sql;
    // NULL reads back by field type: F for a logical, zero with the field's decimals for a number,
    // empty for a character field, None for a memo or a date. None in a numeric column means
    // asterisks.
    std::array<std::string, 5> want;
};

// The order matters: the CREATE TABLE, each INSERT, the expected field list and the comparison of
// values all walk this list from front to back. Widths leave room for the sign and the point:
// numeric(10,2) takes 10 digits, a point and a sign, so 12; numeric(3,-2) reaches -99900, so 6;
// numeric(3,5) reaches -0.00999, so 8.
const std::vector<Column> kColumns = {
    {"b", "boolean", "B:L:1:0", {"false", "true", "NULL", "NULL", "true"}, {"F", "T", "F", "F", "T"}},
    {"by", "bytea", "BY:M:10:0", {"'\\x00'", "'\\xdeadbeef'", "NULL", "''", "'\\x4f'"},
     {"\\x00", "\\xdeadbeef", "None", "\\x", "\\x4f"}},
    // "char" holds one byte; a character outside ASCII cannot be stored.
    {"ch", "\"char\"", "CH:C:1:0", {"'!'", "'~'", "NULL", "''", "'z'"}, {"!", "~", "", "", "z"}},
    {"nm", "name", "NM:C:63:0", {"'!'", "repeat('z', 63)", "NULL", "''", "'Ω'"},
     {"!", std::string(63, 'z'), "", "", "?"}},
    // int8's minimum has 20 characters: more than a numeric field can hold.
    {"i8", "int8", "I8:N:19:0", {"-9223372036854775808", "9223372036854775807", "NULL", "NULL", "0"},
     {"None", "9223372036854775807", "0", "0", "0"}},
    {"i2", "int2", "I2:N:6:0", {"-32768", "32767", "NULL", "NULL", "0"}, {"-32768", "32767", "0", "0", "0"}},
    {"i4", "int4", "I4:N:11:0", {"-2147483648", "2147483647", "NULL", "NULL", "0"},
     {"-2147483648", "2147483647", "0", "0", "0"}},
    {"tx", "text", "TX:M:10:0", {"'!'", "repeat('x', 3000) || 'END'", "NULL", "''", "'aΩ€b'"},
     {"!", kLongText, "None", "None", "a?€b"}},
    {"oi", "oid", "OI:N:19:0", {"0", "4294967295", "NULL", "NULL", "1"}, {"0", "4294967295", "0", "0", "1"}},
    {"ci", "cidr", "CI:C:49:0", {"'0.0.0.0/0'", "'::ffff:255.255.255.255/128'", "NULL", "NULL", "'10.0.0.0/8'"},
     {"0.0.0.0/0", "::ffff:255.255.255.255/128", "", "", "10.0.0.0/8"}},
    // float4 and float8 extremes and the special values fit no field: asterisks.
    {"f4", "float4", "F4:N:18:2", {"'-3.4028235e+38'", "'3.4028235e+38'", "NULL", "NULL", "'NaN'"},
     {"None", "None", "0.00", "0.00", "None"}},
    {"f8", "float8", "F8:N:18:6", {"'-Infinity'", "'Infinity'", "NULL", "NULL", "'1.5e-3'"},
     {"None", "None", "0.000000", "0.000000", "0.001500"}},
    {"mo", "money", "MO:C:27:0", {"'-92233720368547758.08'", "'92233720368547758.07'", "NULL", "NULL", "0"},
     {"-$92,233,720,368,547,758.08", "$92,233,720,368,547,758.07", "", "", "$0.00"}},
    {"ma", "macaddr", "MA:C:17:0", {"'00:00:00:00:00:00'", "'ff:ff:ff:ff:ff:ff'", "NULL", "NULL", "'08:00:2b:01:02:03'"},
     {"00:00:00:00:00:00", "ff:ff:ff:ff:ff:ff", "", "", "08:00:2b:01:02:03"}},
    {"ine", "inet", "INE:C:49:0", {"'0.0.0.0'", "'::ffff:255.255.255.255/120'", "NULL", "NULL", "'::1'"},
     {"0.0.0.0", "::ffff:255.255.255.255/120", "", "", "::1"}},
    {"bp", "char(5)", "BP:C:5:0", {"'!'", "'zzzzz'", "NULL", "''", "'Ω€'"}, {"!", "zzzzz", "", "", "?€"}},
    {"vc", "varchar(10)", "VC:C:10:0", {"'!'", "repeat('z', 10)", "NULL", "''", "'aΩ€bÇ'"},
     {"!", std::string(10, 'z'), "", "", "a?€bÇ"}},
    {"ts", "timestamp", "TS:C:29:0",
     {"'4714-11-24 00:00:00 BC'", "'294276-12-31 23:59:59.999999'", "NULL", "NULL", "'2024-01-31 08:05:09.5'"},
     {"4714-11-24 00:00:00 BC", "294276-12-31 23:59:59.999999", "", "", "2024-01-31 08:05:09.5"}},
    {"tz", "timestamptz", "TZ:C:38:0",
     {"'4714-11-24 00:00:00+00 BC'", "'294276-12-31 23:59:59.999999+00'", "NULL", "NULL",
      "'2024-01-31 08:05:09+00'"},
     {"4714-11-23 20:53:32-03:06:28 BC", "294276-12-31 20:59:59.999999-03", "", "", "2024-01-31 05:05:09-03"}},
    {"tt", "timetz", "TT:C:24:0", {"'00:00:00+15:59'", "'24:00:00-15:59'", "NULL", "NULL", "'12:00:00+00'"},
     {"00:00:00+15:59", "24:00:00-15:59", "", "", "12:00:00+00"}},
    // BC dates and years above 9999 have no day a table file holds: empty, counted.
    {"d", "date", "D:D:8:0", {"'4713-01-01 BC'", "'5874897-12-31'", "NULL", "NULL", "'9999-12-31'"},
     {"None", "None", "None", "None", "9999-12-31"}},
    {"nu", "numeric(10,2)", "NU:N:12:2", {"-99999999.99", "99999999.99", "NULL", "NULL", "'NaN'"},
     {"-99999999.99", "99999999.99", "0.00", "0.00", "None"}},
    {"nn", "numeric", "NN:N:18:6", {"-9999999999.999999", "99999999999.999999", "NULL", "NULL", "'Infinity'"},
     {"-9999999999.999999", "99999999999.999999", "0.000000", "0.000000", "None"}},
    {"ng", "numeric(3,-2)", "NG:N:6:0", {"-99900", "99900", "NULL", "NULL", "0"}, {"-99900", "99900", "0", "0", "0"}},
    {"nf", "numeric(3,5)", "NF:N:8:5", {"-0.00999", "0.00999", "NULL", "NULL", "0"},
     {"-0.00999", "0.00999", "0.00000", "0.00000", "0.00000"}},
    // Types without a mapping of their own keep their value as text.
    {"tm", "time", "TM:C:15:0", {"'00:00:00'", "'24:00:00'", "NULL", "NULL", "'23:59:59.999999'"},
     {"00:00:00", "24:00:00", "", "", "23:59:59.999999"}},
    {"iv", "interval", "IV:M:10:0", {"'-178000000 years'", "'178000000 years'", "NULL", "NULL", "'1 day 02:03:04'"},
     {"-178000000 years", "178000000 years", "None", "None", "1 day 02:03:04"}},
    {"uu", "uuid", "UU:C:36:0",
     {"'00000000-0000-0000-0000-000000000000'", "'ffffffff-ffff-ffff-ffff-ffffffffffff'", "NULL", "NULL",
      "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"},
     {"00000000-0000-0000-0000-000000000000", "ffffffff-ffff-ffff-ffff-ffffffffffff", "", "",
      "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"}},
    {"js", "json", "JS:M:10:0", {"'{}'", "'{\"k\": [1, 2]}'", "NULL", "'\"\"'", "'[\"Ω\"]'"},
     {"{}", "{\"k\": [1, 2]}", "None", "\"\"", "[\"?\"]"}},
    {"jb", "jsonb", "JB:M:10:0", {"'{}'", "'{\"k\": [1, 2]}'", "NULL", "'\"\"'", "'\"€\"'"},
     {"{}", "{\"k\": [1, 2]}", "None", "\"\"", "\"€\""}},
    {"ar", "int4[]", "AR:M:10:0", {"'{}'", "'{-2147483648,2147483647}'", "NULL", "'{}'", "'{1}'"},
     {"{}", "{-2147483648,2147483647}", "None", "{}", "{1}"}},
    {"en", "mood", "EN:M:10:0", {"'sad'", "'Ωmega'", "NULL", "''", "'happy'"},
     {"sad", "?mega", "None", "None", "happy"}},
    {"vn", "varchar", "VN:M:10:0", {"'!'", "repeat('x', 3000) || 'END'", "NULL", "''", "'Ω'"},
     {"!", kLongText, "None", "None", "?"}},
};

class PgsExport : public PgsTest {};

// Builds the fixture through an independent session, exports it with one Exec, then checks three
// results in turn: the counts in the report, the lines in sqlerror.log, and the file itself as
// Python reads it.
TEST_F(PgsExport, EveryTypeReadsBackValueByValue) {
    // Comes before the first use of *pg_, which is empty when no server is configured.
    REQUIRE_PG();
    if (!haveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
    PgDatabase db(*pg_);
    {
        // The inner block ends this session before the export connects. Defaults set with ALTER
        // DATABASE reach only sessions that start later, so the connection has to be opened after
        // them.
        PgAdmin admin(*pg_, db.name());
        // Session defaults that the export must not depend on: dates in
        // another style, and a time zone whose early offset has seconds.
        admin.exec("ALTER DATABASE \"" + db.name() + "\" SET DateStyle = 'SQL, DMY'");
        // The offset shows in column TZ: midnight UTC in 4714 BC becomes 20:53:32 on the day
        // before, at -03:06:28, while the later dates get a plain -03.
        admin.exec("ALTER DATABASE \"" + db.name() + "\" SET TimeZone = 'America/Sao_Paulo'");
        // The type must exist before the table that uses it. The two escaped bytes are Ω in UTF-8,
        // and the empty label lets the fourth row store '' in an enum.
        admin.exec("CREATE TYPE mood AS ENUM ('sad', 'happy', '\xce\xa9mega', '')");
        // The extra column n numbers the rows. It gives the export its sort order and shifts every
        // value read back by one place.
        std::string create = "CREATE TABLE fixture (n int";
        for (const Column& c : kColumns) create += std::string(", ") + c.name + " " + c.decl;
        admin.exec(create + ")");
        // Row 0 takes the first value of each column, the minimum, and row 4 the last; n is stored
        // as row + 1.
        for (int row = 0; row < 5; ++row) {
            std::string insert = "INSERT INTO fixture VALUES (" + std::to_string(row + 1);
            for (const Column& c : kColumns) insert += ", " + c.sql[static_cast<size_t>(row)];
            admin.exec(insert + ")");
        }
    }

    SR_CONNECTION* c = connectPg(db.name());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nSystemID(), 13);
    EXPECT_EQ(c->ClassName(), "SR_PGS");
    ExecArgs a;
    a.fetch = true;
    // Given with a backslash and without an extension; the reader below opens the result as
    // dbf/fixture.dbf.
    a.outputFile = "dbf\\fixture";
    a.alias = "relator1";
    // Without the order by, the server could return rows in any order and the comparison by
    // position would not hold.
    ExecResult r = c->Exec("select * from " + c->QuoteIdentifier("fixture") + " order by n", a);
    ASSERT_TRUE(r.ok) << r.error << readFile("sqlerror.log");
    EXPECT_EQ(r.report.rows, 5u);
    // The table is closed here before another process reads it, so Python sees the finished file.
    DBCLOSEAREA();

    // Counted from the fixture: I8 only for its 20-character minimum, F4 for both extremes and
    // NaN, F8 for both infinities, NU for NaN and NN for Infinity. The comparison includes the
    // order, which is that of the columns.
    const std::vector<ColumnCount> overflow = {{"I8", 1}, {"F4", 3}, {"F8", 2}, {"NU", 1}, {"NN", 1}};
    EXPECT_EQ(r.report.overflow, overflow);
    // The BC date and the year 5874897; the two NULLs also become empty dates but are not counted.
    const std::vector<ColumnCount> dates = {{"D", 2}};
    EXPECT_EQ(r.report.invalidDates, dates);
    // Only Ω is replaced. € and Ç exist in code page 1252, so 'aΩ€bÇ' counts once for VC, and JB,
    // whose only special character is €, is absent.
    const std::vector<ColumnCount> replaced = {{"NM", 1}, {"TX", 1}, {"BP", 1}, {"VC", 1},
                                               {"JS", 1}, {"EN", 1}, {"VN", 1}};
    EXPECT_EQ(r.report.replacedChars, replaced);
    const std::string log = readFile("sqlerror.log");
    // The newline after each oid keeps 114 from matching the start of a longer number. EN is not
    // looked for here: the server assigns an enum's oid when the type is created, so no fixed
    // number would do.
    for (const char* oid : {"1083", "1186", "2950", "114", "3802", "1007"})
        EXPECT_NE(log.find(std::string("Strange data type returned in query: ") + oid + "\n"), std::string::npos)
            << oid << "\n" << log;
    EXPECT_NE(log.find("Dates a table file cannot hold were written as empty dates\tTable : fixture\tColumn : D\t"
                       "Count : 2"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Characters outside code page 1252 were written as ?\tTable : fixture\tColumn : VC\tCount : 1"),
              std::string::npos)
        << log;

    const std::vector<std::string> lines = readWithDbfread("dbf/fixture.dbf");
    // One header line and five records. On a mismatch the first line is shown, and the ASSERT
    // stops before the indexing below.
    ASSERT_EQ(lines.size(), 6u) << (lines.empty() ? "" : lines[0]);
    // n is an int like I4, so it gets the same width of 11.
    std::string fields = "fields N:N:11:0";
    for (const Column& col : kColumns) fields += std::string(",") + col.field;
    EXPECT_EQ(lines[0], fields);
    for (size_t row = 0; row < 5; ++row) {
        std::vector<std::string> got;
        std::stringstream s(lines[row + 1]);
        // Splitting this way needs values without '|' or line breaks. It also drops an empty value
        // at the end of a line, so the last column has to be one that never prints empty: VN is a
        // memo, which gives None.
        for (std::string v; std::getline(s, v, '|');) got.push_back(v);
        // Guards got[k + 1] below; the extra value is n.
        ASSERT_EQ(got.size(), kColumns.size() + 1) << lines[row + 1];
        EXPECT_EQ(got[0], std::to_string(row + 1));
        for (size_t k = 0; k < kColumns.size(); ++k)
            EXPECT_EQ(got[k + 1], kColumns[k].want[row]) << kColumns[k].name << " row " << row + 1;
    }
}

}  // namespace

namespace {

// Every record of a table file as a JSON list, as Python prints it.
const char* kJsonReader = R"(
import sys, json, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict', ignore_missing_memofile=False)
for r in t.records:
    print(json.dumps(list(r.values())))
)";

// A value as Python's json.dumps writes it: null for an empty memo.
std::string jsonOf(const std::string& v, bool memo) {
    // dbfread returns None for an empty memo, but an empty string for an empty character field.
    if (memo && v.empty()) return "null";
    std::string s = "\"";
    for (const char c : v) {
        switch (c) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            case '\b': s += "\\b"; break;
            case '\f': s += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) s += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
                else s += c;
        }
    }
    return s + "\"";
}

// One row of texts that the line form of the rows must carry as they are:
// a memo, a character field and a bytea (written in hex and in the escape
// output), each as SQL and as the text the field must hold ("" also for NULL).
struct Tricky {
    // byHex and byEscape are the same bytes in the two output forms: 0x5c4e is \x5c4e in hex, and
    // a doubled backslash followed by N in escape.
    std::string txSql, tx, vcSql, vc, bySql, byHex, byEscape;
};

// Backslashes pass through two layers. In the first row C++ turns four into two, and the E''
// literal turns two into one, so a\b is stored. Plain '...' literals keep them, so '\N' stores the
// two characters that PostgreSQL's COPY text form uses for NULL.
const std::vector<Tricky> kTricky = {
    {"E'a\\\\b'", "a\\b", "E'a\\\\b'", "a\\b", "'\\x5c4e'", "\\x5c4e", "\\\\N"},
    {"E'tab\\there'", "tab\there", "E'x\\ty'", "x\ty", "'\\x09'", "\\x09", "\\011"},
    {"E'line\\nbreak\\r\\nend'", "line\nbreak\r\nend", "E'1\\n2'", "1\n2", "'\\x0a0d'", "\\x0a0d", "\\012\\015"},
    {"'\\N'", "\\N", "'\\N'", "\\N", "'\\x5c5c'", "\\x5c5c", "\\\\\\\\"},
    {"'\\\\N'", "\\\\N", "'\\\\N'", "\\\\N", "''", "\\x", ""},
    {"''", "", "''", "", "NULL", "", ""},
    {"NULL", "", "NULL", "", "'\\x00ff'", "\\x00ff", "\\000\\377"},
    {"E'\\b\\f\\x0b\\x01 end'", "\b\f\v\x01 end", "E'x\\\\'", "x\\", "'abc'", "\\x616263", "abc"},
    {"'{\"k\": \"a\\\\b\\\"q\"}'", "{\"k\": \"a\\\\b\\\"q\"}", "'\\\\\\\\'", "\\\\\\\\", "'\\x5c'", "\\x5c", "\\\\"},
};

// For each bytea form, the expected texts are first checked against a plain query over libpq, then
// against the exported file. A wrong expectation therefore fails in the first step and is not
// mistaken for an export error.
TEST_F(PgsExport, BackslashesTabsNewlinesAndNullLookalikesArriveAsTheServerWritesThem) {
    REQUIRE_PG();
    if (!haveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
    PgDatabase db(*pg_);
    // Declared after db, so it is destroyed first and its session does not hold the database open
    // when that is dropped.
    PgAdmin admin(*pg_, db.name());
    admin.exec("CREATE TABLE tricky (n int, tx text, vc varchar(12), by bytea)");
    for (size_t i = 0; i < kTricky.size(); ++i) {
        const Tricky& t = kTricky[i];
        admin.exec(fmt::format("INSERT INTO tricky VALUES ({}, {}, {}, {})", i + 1, t.txSql, t.vcSql, t.bySql));
    }
    // One connection serves both passes, so the second also shows that a changed bytea_output is
    // followed within a session.
    SR_CONNECTION* c = connectPg(db.name());
    ASSERT_NE(c, nullptr);
    std::ofstream("reader.py") << kJsonReader;
    for (const char* output : {"hex", "escape"}) {
        SCOPED_TRACE(output);
        const bool hex = std::string(output) == "hex";
        // The expectations are the texts the server writes for a plain query.
        admin.exec(std::string("SET bytea_output = '") + output + "'");
        const auto plain = admin.query("SELECT tx, vc, by FROM tricky ORDER BY n");
        ASSERT_EQ(plain.size(), kTricky.size());
        for (size_t i = 0; i < kTricky.size(); ++i) {
            const Tricky& t = kTricky[i];
            // A table file does not tell NULL from empty text, so both are expected as "".
            const auto shown = [](const std::string& v) { return v == "<NULL>" ? std::string() : v; };
            EXPECT_EQ(shown(plain[i][0]), t.tx) << i;
            EXPECT_EQ(shown(plain[i][1]), t.vc) << i;
            EXPECT_EQ(shown(plain[i][2]), hex ? t.byHex : t.byEscape) << i;
        }

        c->Exec(std::string("SET bytea_output = '") + output + "'");
        ExecArgs a;
        a.fetch = true;
        // Each pass writes its own file, tricky_hex or tricky_escape.
        a.outputFile = std::string("dbf\\tricky_") + output;
        const ExecResult r = c->Exec("select * from tricky order by n", a);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.report.rows, kTricky.size());
        DBCLOSEAREA();

        std::istringstream out(runCommand(std::string("/usr/bin/python3 reader.py dbf/tricky_") + output + ".dbf"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);) lines.push_back(line);
        // On failure the raw output is shown, including any Python error, and lines[i] is not
        // reached.
        ASSERT_EQ(lines.size(), kTricky.size()) << out.str();
        for (size_t i = 0; i < kTricky.size(); ++i) {
            const Tricky& t = kTricky[i];
            // The format follows json.dumps, with a comma and a space between values. Row 6, empty
            // throughout, reads [6, null, "", null]. Row 5 has an empty bytea, which is the text
            // \x in hex but null in escape.
            EXPECT_EQ(lines[i], fmt::format("[{}, {}, {}, {}]", i + 1, jsonOf(t.tx, true), jsonOf(t.vc, false),
                                            jsonOf(hex ? t.byHex : t.byEscape, true)))
                << "row " << i + 1;
        }
    }
}

}  // namespace
