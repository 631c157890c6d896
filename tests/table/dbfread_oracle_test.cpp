// An independent reader as oracle: tables written by this layer are read back
// with the Python package dbfread (Debian's python3-dbfread, run with the
// system interpreter) and compared value by value.
#include "base/day_number.h"
#include "table_test_support.h"

#include <cstdio>
#include <sstream>

namespace pelorix::tabletest {
namespace {

using OracleTest = TableTest;

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

bool haveDbfread() { return run("/usr/bin/python3 -c 'import dbfread; print(1)' 2>/dev/null") == "1\n"; }

// One line per record: fields separated by '|', values printed by Python.
const char* kScript = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='latin-1', char_decode_errors='strict', ignore_missing_memofile=False)
print('header', t.header.dbversion, t.header.numrecords, t.header.headerlen, t.header.recordlen)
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

TEST_F(OracleTest, DbfreadReadsWhatWeWrite) {
    if (!haveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
    writeFile(path("oracle.py"), kScript);
    const Value s = structure({field("NAME", "C", 20), field("QTY", "N", 10, 2), field("CNT", "N", 6),
                               field("BORN", "D", 8), field("OK", "L", 1), field("NOTES", "M", 10)});
    ASSERT_TRUE(DBCREATE("oracle", s, "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "oracle", "ORACLE", false));
    std::ostringstream want;
    want << "header 245 200 226 56\n";
    want << "fields NAME:C:20:0,QTY:N:10:2,CNT:N:6:0,BORN:D:8:0,OK:L:1:0,NOTES:M:10:0\n";
    for (int k = 1; k <= 200; ++k) {
        ASSERT_TRUE(DBAPPEND());
        const std::string name = "name " + std::to_string(k) + (k % 3 ? "" : " \xe9");
        const double qty = k * 1.25 - 2;  // exact in binary: no rounding question here
        const int32_t day = dayFromCalendar(1990 + k % 40, 1 + k % 12, 1 + k % 28);
        std::string memo = k % 4 == 0 ? "" : std::string(static_cast<size_t>(k * 7), static_cast<char>('a' + k % 26));
        FIELDPUT(1, name);
        FIELDPUT(2, num(qty));
        FIELDPUT(3, inum(k * 100 - 5000));
        if (k % 5) FIELDPUT(4, Date{day});
        FIELDPUT(5, k % 2 == 0);
        FIELDPUT(6, memo);
        char q[32];
        std::snprintf(q, sizeof q, "%.2f", qty);
        // dbfread strips trailing spaces of C fields; numbers as Python repr
        std::string qrepr = run("/usr/bin/python3 -c 'print(repr(float(\"" + std::string(q) + "\")))'");
        qrepr.pop_back();
        const CalendarDate cd = calendarFromDay(day);
        char iso[16];
        std::snprintf(iso, sizeof iso, "%04d-%02u-%02u", cd.year, cd.month, cd.day);
        want << name << "|" << qrepr << "|" << (k * 100 - 5000) << "|" << (k % 5 ? iso : "None") << "|"
             << (k % 2 == 0 ? "T" : "F") << "|" << (memo.empty() ? "None" : memo) << "\n";
        if (k == 3) break;  // the python calls per value are slow; more rows below
    }
    for (int k = 4; k <= 200; ++k) {
        ASSERT_TRUE(DBAPPEND());
        FIELDPUT(1, "row " + std::to_string(k));
        FIELDPUT(2, inum(k));
        FIELDPUT(3, inum(-k));
        FIELDPUT(4, Date{dayFromCalendar(2024, 2, 29)});
        FIELDPUT(5, true);
        FIELDPUT(6, std::string(static_cast<size_t>(k), 'x'));
        want << "row " << k << "|" << k << ".0|" << -k << "|2024-02-29|T|" << std::string(static_cast<size_t>(k), 'x')
             << "\n";
    }
    DBCLOSEAREA();
    const std::string got = run("PYTHONIOENCODING=latin-1 /usr/bin/python3 " + path("oracle.py").string() + " " + path("oracle.dbf").string() + " 2>&1");
    EXPECT_EQ(got, want.str());
}

TEST_F(OracleTest, DbfreadCountsNoRecordInAnEmptyTable) {
    if (!haveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
    writeFile(path("oracle.py"), kScript);
    ASSERT_TRUE(DBCREATE("empty", sampleStructure(), "DBFCDX"));
    const std::string got = run("PYTHONIOENCODING=latin-1 /usr/bin/python3 " + path("oracle.py").string() + " " + path("empty.dbf").string() + " 2>&1");
    // dbfread reads records up to the byte 0x1A: an empty table yields no record.
    EXPECT_EQ(got, "header 3 0 162 50\nfields NAME:C:30:0,QTY:N:10:2,BORN:D:8:0,OK:L:1:0\n");
}

}  // namespace
}  // namespace pelorix::tabletest
