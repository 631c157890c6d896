// pelorix view: runs the real binary on tables made in a directory of the test's own.
#include "base/day_number.h"
#include "base/error.h"
#include "base/value.h"
#include "table/table_ops.h"
#include "run_pelorix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace pelorix {
namespace {

using clitest::Measured;
using clitest::Outcome;
using clitest::runMeasured;
using clitest::pelorixBinary;

// Checks what pelorix view prints, byte for byte where possible, for tables built in this process
// with the program's own table functions. Tests usually describe a table with field() and Value
// rows, let makeTable write it and close it, then run the real binary in the same directory and
// compare status, output and errors. For contents those functions would not produce, a test
// overwrites whole records with dbPutRecordBytes or writes damaged files with writeFile. The runs
// that might hang or need much memory go through runMeasured, which has a time limit and reports
// the peak.
void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One entry of the structure list given to DBCREATE, in the order name, type, length, decimals.
Value field(const std::string& name, const std::string& type, int len, int dec = 0) {
    return Value(List{Value(name), Value(type), Value(len), Value(dec)});
}

// For real calendar dates; the empty date is written as Date{0} in the rows.
Value day(int y, unsigned m, unsigned d) { return Value(Date{dayFromCalendar(y, m, d)}); }

using Row = std::vector<Value>;

class ViewCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelorix-view-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        // Without this check a missing program would show up in the tests as an exit status of 127
        // from the child, with no hint of the path that was tried.
        ASSERT_TRUE(fs::exists(pelorixBinary())) << pelorixBinary();
    }
    void TearDown() override {
        // A test that stops at a failed assertion can leave a table open in this process, so the
        // work areas are closed before the files are removed and before the next test starts.
        DBCLOSEALL();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Creates dir/<name>.dbf with the structure and rows; rows marked in
    // `deleted` (1-based) are deleted.
    void makeTable(const std::string& name, const List& structure, const std::vector<Row>& rows,
                   const std::vector<int>& deleted = {}) {
        // The name goes in without an extension; the file on disk is <name>.dbf. The assertions
        // below leave only this helper, so after a failure the calling test still goes on.
        const std::string file = (dir_ / name).string();
        ASSERT_TRUE(DBCREATE(Value(file), Value(structure), "DBFCDX"));
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value(file), "MAKE"));
        for (size_t r = 0; r < rows.size(); ++r) {
            ASSERT_TRUE(DBAPPEND());
            // Field numbers count from 1 while the vector counts from 0, hence the + 1. The same
            // shift applies to `deleted`: {2} deletes the row at index 1.
            for (size_t k = 0; k < rows[r].size(); ++k) FIELDPUT(static_cast<int>(k) + 1, rows[r][k]);
            for (int d : deleted)
                if (d == static_cast<int>(r) + 1) DBDELETE();
        }
        DBCLOSEAREA();
    }

    // Runs pelorix with the arguments in the test directory.
    Outcome pelorix(const std::vector<std::string>& args) { return clitest::runPelorix(dir_, args); }

    // The table most tests look at: C, N with decimals, D, L and M fields,
    // the second record deleted.
    void makeSample() {
        makeTable("people",
                  {field("NAME", "C", 10), field("QTY", "N", 8, 2), field("BORN", "D", 8), field("OK", "L", 1),
                   field("NOTES", "M", 10)},
                  {{Value("Ann"), Value(12.5), day(2024, 3, 4), Value(true), Value("first line, \"quoted\"\nsecond")},
                   {Value("Bob, Jr"), Value(-0.5), Value(Date{0}), Value(false), Value("")},
                   {Value("Cy \"C\""), Value(1234.567), day(1999, 12, 31), Value(false), Value("x")}},
                  {2});
    }

    fs::path dir_;
};

TEST_F(ViewCommand, PrintsAlignedTableWithDeletedRecordsMarked) {
    makeSample();
    const Outcome r = pelorix({"view", "people"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A column is as wide as the larger of its heading and its content: OK takes 2 for a
    // one-character field, NOTES takes 7 for the memo marker. Headings start at the left, numbers
    // end at the right. 1234.567 was stored with two decimals and shows as 1234.57. A memo with
    // text reads <TEXTO>, an empty one <texto>, and the empty date keeps its slashes.
    EXPECT_EQ(r.out,
              "  NAME       QTY      BORN     OK NOTES\n"
              "  ---------- -------- -------- -- -------\n"
              "  Ann           12.50 03/04/24 T  <TEXTO>\n"
              "* Bob, Jr       -0.50   /  /   F  <texto>\n"
              "  Cy \"C\"      1234.57 12/31/99 F  <TEXTO>\n");
}

TEST_F(ViewCommand, CutsWideTextColumnsAndKeepsShortOnes) {
    // 71 characters, with a last letter that differs so that it would be noticed if the end were
    // shown.
    const std::string longText = std::string(70, 'a') + "z";
    makeTable("wide", {field("LONGTEXT", "C", 100), field("N", "N", 3)},
              {{Value(longText), Value(7)}, {Value("short"), Value(-12)}});
    const Outcome r = pelorix({"view", "wide.dbf"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The column stops at 60 places: 59 letters and the ellipsis, which is one character but three
    // bytes in UTF-8. The short value is padded to the same 60, 5 letters and 55 blanks, so the
    // numbers stay aligned.
    const std::string cut = std::string(59, 'a') + "\xE2\x80\xA6";
    EXPECT_EQ(r.out, "  " + std::string("LONGTEXT") + std::string(52, ' ') + " N\n" +  //
                         "  " + std::string(60, '-') + " ---\n" +                      //
                         "  " + cut + "   7\n" +                                       //
                         "  short" + std::string(55, ' ') + " -12\n");
}

TEST_F(ViewCommand, PrintsTheStructure) {
    makeSample();
    const Outcome r = pelorix({"view", "people", "--structure"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Compared whole, so the spacing counts as well as the values. The 10 for NOTES is the length
    // declared for the memo field, not that of any text in it.
    EXPECT_EQ(r.out,
              "  Field Name       Type   Len Dec Flags\n"
              "      1 NAME       C       10   0     0\n"
              "      2 QTY        N        8   2     0\n"
              "      3 BORN       D        8   0     0\n"
              "      4 OK         L        1   0     0\n"
              "      5 NOTES      M       10   0     0\n");
}

TEST_F(ViewCommand, PrintsCsvWithQuotingDatesLogicalsAndFullMemos) {
    makeSample();
    const Outcome r = pelorix({"view", "people", "--csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Records end in CR LF, while the line break inside the memo stays the LF that was stored.
    // Cells with a comma, a quote or a line break are quoted and inner quotes doubled. The empty
    // date and the empty memo give empty cells, and the deleted record is listed without a mark.
    EXPECT_EQ(r.out,
              "NAME,QTY,BORN,OK,NOTES\r\n"
              "Ann,12.50,2024-03-04,T,\"first line, \"\"quoted\"\"\nsecond\"\r\n"
              "\"Bob, Jr\",-0.50,,F,\r\n"
              "\"Cy \"\"C\"\"\",1234.57,1999-12-31,F,x\r\n");
}

// Numbers are printed as the digits stored, whatever a double would make of them.
TEST_F(ViewCommand, CsvPrintsStoredNumbersDigitForDigit) {
    // The blank row exists only to be overwritten. BIG holds 20 digits, more than a double can
    // carry exactly, and N6 is declared without decimals but receives 1.5.
    makeTable("nums", {field("BIG", "N", 20), field("N6", "N", 6), field("D2", "N", 8, 2)},
              {{Value(), Value(), Value()}});
    // Written as another program would: the bytes go straight into the records.
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value((dir_ / "nums").string()), "RAW"));
    DBGOTO(1);
    // The text is a full record: 1 byte for the deletion mark, then 20 + 6 + 8 for the fields, 35
    // in all. The blanks matter, since a value is found by its position alone.
    ASSERT_TRUE(dbPutRecordBytes(" 12345678901234567890   1.5 -123.45"));
    DBCLOSEAREA();
    const Outcome r = pelorix({"view", "nums", "--csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "BIG,N6,D2\r\n12345678901234567890,1.5,-123.45\r\n");
}

// Bytes other programs may leave in N, D and L fields: each cell is what the
// field's value reads as (a number that is not plain digits by the reading
// rule, a date that is none as the empty date).
TEST_F(ViewCommand, CsvCellsOfOddStoredBytes) {
    struct Case {
        const char* record;  // deletion mark, N 8.2, D, L, C 6
        const char* csv;
    };
    // Records are 1 + 8 + 8 + 1 + 6 = 24 bytes. A plain number keeps its stored form without the
    // padding (".5", "+3.25"); anything else is read as a value and printed with two decimals, so
    // "1e5" gives 1.00 and the asterisks 0.00. 30 February and "2023A101" become empty dates. T,
    // t, Y and y count as true, the other marks here as false. Text loses its trailing blanks but
    // keeps the leading ones.
    const Case cases[] = {
        {"    12.5020240304Tplain ", "12.50,2024-03-04,T,plain"},
        {"*   -0.50        F a,b  ", "-0.50,,F,\" a,b\""},
        {" ********20230230y\"q\"   ", "0.00,,T,\"\"\"q\"\"\""},
        {"         2023A101?      ", "0.00,,F,"},
        {"  1e5    00010101t x\x01y  ", "1.00,0001-01-01,T, x\\x01y"},
        {"   +3.25 99991231Y\xe9t\xe9   ", "+3.25,9999-12-31,T,\xe9t\xe9"},
        {"    .5   20240229n \t    ", ".5,2024-02-29,F, \t"},
        {" abc     20240304 ,     ", "0.00,2024-03-04,F,\",\""},
    };
    // One blank record per case, so that each has a place to be written to; adding a case needs no
    // other change.
    std::vector<Row> blank(std::size(cases), Row{Value(), Value(), Value(), Value()});
    makeTable("odd", {field("N", "N", 8, 2), field("D", "D", 8), field("L", "L", 1), field("C", "C", 6)}, blank);
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value((dir_ / "odd").string()), "RAW"));
    std::string expected = "N,D,L,C\r\n";
    for (size_t k = 0; k < std::size(cases); ++k) {
        // Record numbers start at 1, the array at 0.
        DBGOTO(static_cast<int64_t>(k) + 1);
        ASSERT_TRUE(dbPutRecordBytes(cases[k].record)) << k;
        expected += std::string(cases[k].csv) + "\r\n";
    }
    DBCLOSEAREA();
    const char* before = std::getenv("LC_ALL");
    // A copy, because the setenv that follows may invalidate the pointer getenv returned. The
    // locale C makes the program pass on bytes such as 0xE9 as stored, which the expected text
    // relies on.
    const std::string saved = before != nullptr ? before : "";
    ::setenv("LC_ALL", "C", 1);
    const Outcome r = pelorix({"view", "odd", "--csv"});
    // Restored before the checks, and unset when it had not been set, so later tests see the
    // environment they started with.
    if (before != nullptr) ::setenv("LC_ALL", saved.c_str(), 1);
    else ::unsetenv("LC_ALL");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

TEST_F(ViewCommand, EmptyTableGivesTheHeaderOnly) {
    makeTable("empty", {field("A", "C", 3)}, {});
    // Even without records the rule line has the declared width of 3.
    EXPECT_EQ(pelorix({"view", "empty"}).out, "  A\n  ---\n");
    EXPECT_EQ(pelorix({"view", "empty", "--csv"}).out, "A\r\n");
}

// Every broken file ends the command with exactly one line on standard error
// naming the file and the failure, nothing on standard output, and status 1.
TEST_F(ViewCommand, BrokenOrMissingFilesGiveOneLineAndFailure) {
    makeTable("good", {field("NAME", "C", 10), field("NOTES", "M", 10)}, {{Value("x"), Value("memo")}});
    const std::string good = clitest::slurp(dir_ / "good.dbf");
    // The damaged copies below cut the file at 20 and 40 bytes and change the byte at 43, so it
    // must be longer than that.
    ASSERT_GT(good.size(), 100u);

    struct Case {
        std::string what, file, bytes, expected;
    };
    std::string badVersion = good;
    badVersion[0] = '\x42';
    std::string badType = good;
    // The file header takes 32 bytes and the field descriptors follow; in a descriptor the type
    // comes after the 11 bytes of the name. Offset 43 is thus the type of the first field.
    badType[32 + 11] = 'X';
    // Cuts inside the first descriptor: 32 bytes of header and 8 more.
    std::string shortDescriptors = good.substr(0, 40);
    // The nomemo.dbf case is an undamaged copy of good.dbf. It fails because the memo file made
    // with the original carries the original's name, so none exists beside the copy.
    const std::vector<Case> cases{
        {"garbage", "garbage.dbf", std::string(300, '\x07'), "Corruption detected"},
        {"empty file", "zero.dbf", "", "Corruption detected"},
        {"short header", "short.dbf", good.substr(0, 20), "Corruption detected"},
        {"unknown version", "version.dbf", badVersion, "Corruption detected"},
        {"unknown field type", "type.dbf", badType, "Corruption detected"},
        {"descriptors cut off", "cut.dbf", shortDescriptors, "Corruption detected"},
        {"memo file missing", "nomemo.dbf", good, "Open error"},
        {"no such file", "missing.dbf", "", "Open error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.what != "no such file") writeFile(dir_ / c.file, c.bytes);
        // The empty string stands for the plain table view and is not passed on as an argument.
        for (const char* mode : {"", "--csv", "--structure"}) {
            std::vector<std::string> args{"view", c.file};
            if (*mode) args.push_back(mode);
            const Outcome r = pelorix(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            // rfind from position 0 tests for a prefix, so further detail may follow the expected
            // words on the line.
            EXPECT_EQ(r.err.rfind("pelorix: " + c.file + ": " + c.expected, 0), 0u) << r.err;
            ASSERT_FALSE(r.err.empty());
            // The first line break must also be the last character, which proves that there is one
            // line and that it is finished.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(dir_ / "Error.log"));
}

TEST_F(ViewCommand, ControlCharactersAreWrittenEscaped) {
    makeTable("ctl", {field("NAME", "C", 12), field("NOTES", "M", 10)},
              {{Value("a\x1b]0;x\x07" "b"), Value("l1\r\nl2\x1b[2J\xc2\x9b,")}});
    Outcome r = pelorix({"view", "ctl", "--csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "NAME,NOTES\r\n"
                     "a\\x1B]0;x\\x07b,\"l1\r\nl2\\x1B[2J\\u009B,\"\r\n");
    r = pelorix({"view", "ctl"});
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    // In the aligned view a control character becomes a single question mark, so the text keeps
    // its length and the columns stay in line.
    EXPECT_NE(r.out.find("a?]0;x?b"), std::string::npos) << r.out;
}

TEST_F(ViewCommand, TextShowsInUtf8WhenTheLocaleAsksForIt) {
    // Code page 1252 text as this program writes it, UTF-8 text from another
    // program, and a byte code page 1252 leaves undefined (0x9D, OSC as a C1
    // control).
    makeTable("cp", {field("CITY", "C", 12), field("NOTES", "M", 10)},
              {{Value("S\xe3o Paulo"), Value("A\xe7\xfa" "car \x80 3")},
               {Value("Jo\xc3\xa3o"), Value("x\x9d" "y")}});
    struct Case {
        const char* locale;
        std::vector<std::string> args;
        std::string out;
    };
    // In a UTF-8 locale, text that is already valid UTF-8 passes unchanged and other bytes are
    // converted from code page 1252: 0xE3 becomes C3 A3, 0x80 the euro sign, and the undefined
    // 0x9D is escaped. Padding counts characters, not bytes: "João" fills 5 bytes of the field but
    // gets 8 blanks to reach the width of 12, plus the one between columns.
    const Case cases[] = {
        {"C.UTF-8", {"view", "cp", "--csv"},
         "CITY,NOTES\r\nS\xc3\xa3o Paulo,A\xc3\xa7\xc3\xba" "car \xe2\x82\xac 3\r\nJo\xc3\xa3o,x\\u009Dy\r\n"},
        {"pt_BR.utf8", {"view", "cp"},
         "  CITY         NOTES\n  ------------ -------\n  S\xc3\xa3o Paulo    <TEXTO>\n  Jo\xc3\xa3o         <TEXTO>\n"},
        // Any other character set: the bytes as stored.
        {"C", {"view", "cp", "--csv"}, "CITY,NOTES\r\nS\xe3o Paulo,A\xe7\xfa" "car \x80 3\r\nJo\xc3\xa3o,x\x9d" "y\r\n"},
    };
    const char* before = std::getenv("LC_ALL");
    const std::string saved = before != nullptr ? before : "";
    for (const Case& c : cases) {
        ::setenv("LC_ALL", c.locale, 1);
        // The locale holds for this one run; the old value is back before anything is checked.
        const Outcome r = pelorix(c.args);
        if (before != nullptr) ::setenv("LC_ALL", saved.c_str(), 1);
        else ::unsetenv("LC_ALL");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.locale;
    }
}

TEST_F(ViewCommand, OnlyRegularFilesAreOpened) {
    // Opening a FIFO for reading blocks until a writer appears, and none does here. That is why
    // these runs have a time limit: a program that tried would be killed and give status -1.
    ASSERT_EQ(::mkfifo((dir_ / "fifo.dbf").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder.dbf");
    // Each link points at the other, so the name exists but leads to no file. The expected message
    // is the same as for the pipe and the folder.
    fs::create_symlink("loop2.dbf", dir_ / "loop1.dbf");
    fs::create_symlink("loop1.dbf", dir_ / "loop2.dbf");
    for (const char* name : {"fifo.dbf", "folder.dbf", "loop1.dbf"}) {
        const Measured m = runMeasured(dir_, {"view", name}, 10);
        EXPECT_EQ(m.status, 1) << name << " (killed after 10 s when -1)";
        EXPECT_EQ(m.err, std::string("pelorix: ") + name + ": Open error (not a regular file)\n");
    }
}

TEST_F(ViewCommand, MemoryStaysBoundedByWhatIsShown) {
    constexpr size_t kBig = 48u << 20;  // 48 MiB in one memo value
    // Made in a child process: a program started from this one counts the
    // memory it shares with it until it runs, so this one must stay small.
    const pid_t maker = ::fork();
    if (maker == 0) {
        std::string big(kBig, 'v');
        // A quote in the middle forces the CSV cell to be quoted and this character to be doubled,
        // far from both ends of the value.
        big[kBig / 2] = '"';
        makeTable("big", {field("ID", "N", 3), field("NOTES", "M", 10)}, {{Value(1), Value(std::move(big))}});
        DBCLOSEALL();
        ::_exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(maker, &st, 0), maker);
    // Failed assertions in the child are not seen by this process, so the memo file on disk is
    // taken as the sign that the table was made.
    ASSERT_TRUE(fs::exists(dir_ / "big.fpt"));
    // The same view of a table whose memo is a few bytes is the baseline:
    // the program itself (toolkit libraries included) is not what is measured.
    makeTable("small", {field("ID", "N", 3), field("NOTES", "M", 10)}, {{Value(1), Value(std::string("v"))}});
    DBCLOSEALL();
    const Measured base = runMeasured(dir_, {"view", "small", "--csv"}, 120);
    ASSERT_EQ(base.status, 0) << base.err;
    // 48 MiB / 4 is 12288 KB, the unit in which Linux reports peak memory. A program that held the
    // whole memo at once would exceed the baseline by about four times that.
    const long limitKb = base.maxRssKb + static_cast<long>(kBig / 1024 / 4);  // a quarter of the value
    Measured m = runMeasured(dir_, {"view", "big"}, 120);
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_NE(m.out.find("<TEXTO>"), std::string::npos);
    EXPECT_LT(m.maxRssKb, limitKb);
    // The CSV view has to write the entire value and still keep within the limit, so it must pass
    // the memo on in pieces. Afterwards slurp loads the 48 MiB of output into this process, which
    // a program started later could count in its own peak; further measured runs belong before
    // this one.
    m = runMeasured(dir_, {"view", "big", "--csv"}, 120);
    ASSERT_EQ(m.status, 0) << m.err;
    // The frame of heading, record and quotes, the value itself, and 1 for the doubled quote in
    // its middle.
    EXPECT_EQ(m.out.size(), std::string("ID,NOTES\r\n1,\"\"\r\n").size() + kBig + 1);
    EXPECT_EQ(m.out.substr(0, 13), "ID,NOTES\r\n1,\"");
    EXPECT_LT(m.maxRssKb, limitKb);
}

TEST_F(ViewCommand, WorksWhileAnotherProgramHasTheTableOpenShared) {
    makeSample();
    // The test process plays the other program. The table stays open in its work area until after
    // the run, so the two really overlap.
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value((dir_ / "people").string()), "HELD", true));
    const Outcome r = pelorix({"view", "people", "--csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Ann"), std::string::npos);
    DBCLOSEAREA();
}

}  // namespace
}  // namespace pelorix
