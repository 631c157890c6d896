/*
 * Checks how log lines are built, masked, held back and written out, and how a runtime error both
 * logs and raises. The first tests call the formatting and masking functions directly on values
 * and texts, with no file involved. The LogFileTest cases go through the logging routines and then
 * read back the files these leave in the working directory. While a thread uses a LogHold its
 * lines stay in that hold, so the threads must be joined and writeOut called before the files can
 * show them.
 */
#include "base/day_number.h"
#include "sql/log_file.h"
#include "sql/runtime_error.h"
#include "sql_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace pelorix;
using sqltest::readFile;

namespace {

const int32_t kJan31 = dayFromCalendar(2024, 1, 31);
// Milliseconds since midnight: 8 h 5 min 9 s is 29,109 s, so 29,109,000, which prints as 08:05:09.
const int32_t k080509 = (8 * 3600 + 5 * 60 + 9) * 1000;

TEST(LogLine, DatedLineHasDateTimeItemsTabsAndCrLf) {
    EXPECT_EQ(formatLogLine({Value("Connection Error")}, true, kJan31, k080509),
              "01/31/24 08:05:09: Connection Error\t\r\n");
}

// Each item is followed by its own tab, the last one included, so a line ends in tab, CR, LF. The
// first nil value ends the list: "never" stands after it and must not appear. A nested array is
// written as a fixed word and its elements are not.
TEST(LogLine, ItemsAreWrittenByKindAndEndAtTheFirstNil) {
    List arr{Value(1)};
    std::vector<Value> items{Value("  a  "), Value(Number::integer(42)), Value(Number::floating(1.5, 5, 2)),
                             Value(Date{kJan31}), Value(true), Value(false), Value(arr), Value(), Value("never")};
    EXPECT_EQ(formatLogLine(items, false, 0, 0), "a\t42\t1.50\t01/31/24\t.T.\t.F.\t{Array}\t\r\n");
}

// Only the start of the line is stripped; the tab after the item and the closing CR LF stay.
TEST(LogLine, LeadingBlanksTabsAndLineEndsOfTheLineAreRemoved) {
    EXPECT_EQ(formatLogLine({Value("\r\n\tx")}, false, 0, 0), "x\t\r\n");
}

// An unbraced value runs to the next semicolon or the line's end, so the blank in "se cret" does
// not stop the mask. The key matches in either case and keeps its spelling, while SPWD is another
// key and stays untouched. A doubled closing brace or quote belongs to the value: {a;b=c}}d} ends
// at its last brace, and 'p''w' is one literal. The mask has four asterisks whatever the value's
// length, even for an empty one.
TEST(MaskSecrets, HidesPasswordsOfConnectionStringsAndStatements) {
    struct C {
        const char* in;
        const char* out;
    } cases[] = {
        {"MySQL=h;UID=u;PWD=secret;DTB=d", "MySQL=h;UID=u;PWD=****;DTB=d"},
        {"mysql=h;pwd=se cret", "mysql=h;pwd=****"},
        {"PWD = x;PWD=y", "PWD =****;PWD=****"},
        {"CREATE USER a IDENTIFIED BY 'p''w' ;", "CREATE USER a IDENTIFIED BY '****' ;"},
        {"set password = PASSWORD('abc')", "set password = PASSWORD('****')"},
        {"SPWD=keep", "SPWD=keep"},
        // Braced values are masked whole, whatever they hold.
        {"MySQL={h};PWD={a;b=c}}d};DTB={d}", "MySQL={h};PWD=****;DTB={d}"},
        {"PWD={x}};PWD=y}", "PWD=****"},
        {"pwd={open", "pwd=****"},
        // The value that ends a log line leaves the line's end in place.
        {"a3;PWD=secret\t\r\n", "a3;PWD=****\t\r\n"},
        {"PWD={open\t\r\n", "PWD=****\t\r\n"},
        {"x\tPWD=\t\r\n", "x\tPWD=****\t\r\n"},
    };
    for (const C& c : cases) EXPECT_EQ(maskSecrets(c.in), c.out) << c.in;
}

class LogFileTest : public sqltest::SqlTest {};

TEST_F(LogFileTest, AppendsLinesToTheWorkingDirectoryWithoutSecrets) {
    SR_LOGFILE("sqltrace.log", {Value("select 1")}, false);
    SR_LOGFILE("sqltrace.log", {Value("x;PWD=topsecret;y")}, false);
    SR_MSGLOGFILE({Value("Connection Error")});
    EXPECT_EQ(readFile("sqltrace.log"), "select 1\t\r\nx;PWD=****;y\t\r\n");
    std::string err = readFile("sqlerror.log");
    // The time of writing is not known here, so the line is compared by length and by position: 8
    // characters of date, a blank at index 8, 8 characters of time, and the text from index 17.
    ASSERT_EQ(err.size(), std::string("01/31/24 08:05:09: Connection Error\t\r\n").size());
    EXPECT_EQ(err.substr(8, 1), " ");
    EXPECT_EQ(err.substr(17), ": Connection Error\t\r\n");
    // Client log text is written exactly as given, with no tab or CR LF added.
    SR_CLIENTLOG("mysql.log", "Invalid data type detected: 7\n");
    EXPECT_EQ(readFile("mysql.log"), "Invalid data type detected: 7\n");
}

// Two tables written side by side: each one's lines wait in its hold and
// reach the files together, in the order the holds are written out; a
// thread that uses a table's hold (its idle watch) adds to that table.
TEST_F(LogFileTest, HeldLinesReachTheirFilesTogetherWhenWrittenOut) {
    LogHold first, second;
    std::thread a([&first] {
        const LogHold::Use held(&first);
        SR_LOGFILE("sqlerror.log", {Value("a1")}, false);
        // The capture is evaluated on thread a, where `first` is in use, so the watch thread is
        // handed that hold and has to put it in use for itself.
        std::thread watch([hold = LogHold::current()] {
            const LogHold::Use same(hold);
            SR_LOGFILE("sqlerror.log", {Value("a2 from the watch")}, false);
        });
        watch.join();
        SR_LOGFILE("sqltrace.log", {Value("a3;PWD=secret;")}, false);
    });
    std::thread b([&second] {
        const LogHold::Use held(&second);
        SR_LOGFILE("sqlerror.log", {Value("b1")}, false);
        SR_LOGFILE("sqlerror.log", {Value("b2")}, false);
    });
    // Both threads must be finished before writeOut, so that the holds are complete and no longer
    // being added to.
    a.join();
    b.join();
    // This thread uses no hold, so its line reaches the file at once, ahead of lines logged
    // earlier into the holds.
    SR_LOGFILE("sqlerror.log", {Value("not held")}, false);
    EXPECT_EQ(LogHold::current(), nullptr);
    EXPECT_EQ(readFile("sqlerror.log"), "not held\t\r\n");
    EXPECT_FALSE(std::filesystem::exists("sqltrace.log"));
    // The order of these calls, not the timing of the threads, decides that the a lines precede
    // the b lines.
    first.writeOut();
    second.writeOut();
    second.writeOut();  // written out once only
    EXPECT_EQ(readFile("sqlerror.log"), "not held\t\r\na1\t\r\na2 from the watch\t\r\nb1\t\r\nb2\t\r\n");
    EXPECT_EQ(readFile("sqltrace.log"), "a3;PWD=****;\t\r\n");
}

TEST_F(LogFileTest, RuntimeErrorLogsAndRaisesTheSqlKitError) {
    RoutineScope outer("EXPORTA_SQL");
    try {
        SR_RUNTIMEERR("SR_CheckConnection()", "  Not connected to the SQL dabase server ");
        FAIL() << "SR_RUNTIMEERR returned";
    } catch (const ErrorBreak& e) {
        const ErrorRecord& r = e.record();
        EXPECT_EQ(r.genCode, 99);
        EXPECT_EQ(r.subsystem, "SQLKIT");
        EXPECT_EQ(r.operation, "SR_CheckConnection()");
        // The record's description has the leading and trailing blanks trimmed and the rollback
        // note added; the log line below has the trimmed message without that note.
        EXPECT_EQ(r.description, "Not connected to the SQL dabase server - RollBack executed.");
        EXPECT_TRUE(r.canRetry);
        EXPECT_FALSE(r.canDefault);
    }
    std::string log = readFile("sqlerror.log");
    EXPECT_EQ(log.substr(17), ": Not connected to the SQL dabase server\t\r\n");
}

// Code after a raise can rely on never being reached: even a handler that answers Retry ends in
// ErrorBreak.
TEST(RuntimeError, RetryAnswerStillDoesNotReturn) {
    ScopedErrorHandler h([](const ErrorRecord&) { return ErrorAnswer::Retry; });
    EXPECT_THROW(raiseSqlError(sqlErrorRecord("SQLKIT", "op", "m")), ErrorBreak);
}

}  // namespace
