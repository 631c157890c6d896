// The error records of the table layer: subsystem, codes, subcode,
// file/operation, OS code, retry/default flags, and what retry and default do.
#include "base/day_number.h"
#include "table/file_utils.h"
#include "table_test_support.h"

#include <unistd.h>

namespace pelorix::tabletest {
namespace {

using ErrorsTest = TableTest;

// Expected contents of one error record. The def flag does double duty: check compares it with
// canDefault, and FailureTable reads it to decide whether the action must return normally or end
// in an ErrorBreak.
struct Expect {
    const char* subsystem;
    int gen;
    const char* desc;
    int sub;
    std::string operation;
    bool retry, def;
    // Tested just for zero or non-zero, so a row doesn't depend on which code the system call
    // gave.
    bool osCode;  // an OS code is reported
};

// Uses EXPECT throughout, so one run shows each field that differs, with the row name in what.
// Severity isn't part of Expect because the rows share the value Error.
void check(const ErrorRecord& r, const Expect& e, const std::string& what) {
    EXPECT_EQ(r.severity, Severity::Error) << what;
    EXPECT_EQ(r.subsystem, e.subsystem) << what;
    EXPECT_EQ(r.genCode, e.gen) << what;
    EXPECT_EQ(r.description, e.desc) << what;
    EXPECT_EQ(r.subCode, e.sub) << what;
    EXPECT_EQ(r.operation, e.operation) << what;
    EXPECT_EQ(r.canRetry, e.retry) << what;
    EXPECT_EQ(r.canDefault, e.def) << what;
    if (e.osCode) EXPECT_NE(r.osCode, 0) << what;
    else EXPECT_EQ(r.osCode, 0) << what;
}

// One case of FailureTable. Errors are cleared between setup and action, so only what the action
// raises is counted. A null setup means the action starts with no table open.
struct Row {
    std::string what;
    std::function<void(ErrorsTest&)> setup;
    std::function<void()> action;  // raises exactly one error (default or break)
    Expect expect;
};

// Runs each row in the same fixture and folder. No answer is set here, so an error that permits
// default lets the call return its neutral value, and one that doesn't leaves the action as an
// ErrorBreak.
TEST_F(ErrorsTest, FailureTable) {
    const std::vector<Row> rows = {
        {"DBCREATE name not text", nullptr, [] { DBCREATE(Value(5), sampleStructure(), "DBFCDX"); },
         {"DBCMD", 1, "Argument error", 1014, "DBCREATE", false, false, false}},
        {"DBCREATE entry too short", nullptr,
         [] { DBCREATE("x", structure({Value(List{Value("A"), Value("C"), Value(3)})}), "DBFCDX"); },
         {"DBCMD", 1, "Argument error", 1014, "DBCREATE", false, false, false}},
        {"DBCREATE type X", nullptr, [] { DBCREATE("x", structure({field("A", "X", 3)}), "DBFCDX"); },
         {"DBCMD", 1, "Argument error", 1014, "DBCREATE", false, false, false}},
        {"DBCREATE empty structure", nullptr, [] { DBCREATE("x", Value(List{}), "DBFCDX"); },
         {"DBCMD", 1, "Argument error", 1014, "DBCREATE", false, false, false}},
        {"DBCREATE unknown driver", nullptr, [] { DBCREATE("x", sampleStructure(), "NOSUCH"); },
         {"DBCMD", 1, "Argument error", 1015, "DBCREATE", false, false, false}},
        {"DBUSEAREA unknown driver", nullptr, [] { DBUSEAREA(true, "DBFNOPE", "x"); },
         {"DBCMD", 1, "Argument error", 1015, "DBUSEAREA", false, false, false}},
        {"DBUSEAREA without name", nullptr, [] { DBUSEAREA(true, "DBFCDX", Value()); },
         {"DBCMD", 1, "Argument error", 1005, "DBUSEAREA", false, false, false}},
        {"DBAPPEND without table", nullptr, [] { EXPECT_FALSE(DBAPPEND()); },
         {"DBCMD", 35, "Workarea not in use", 2001, "DBAPPEND", false, true, false}},
        {"DBCOMMIT without table", nullptr, [] { DBCOMMIT(); },
         {"DBCMD", 35, "Workarea not in use", 2001, "DBCOMMIT", false, true, false}},
        {"DBGOTO without table", nullptr, [] { DBGOTO(1); },
         {"DBCMD", 35, "Workarea not in use", 2001, "DBGOTO", false, true, false}},
        {"DBGOTOP without table", nullptr, [] { DBGOTOP(); },
         {"DBCMD", 35, "Workarea not in use", 2001, "DBGOTOP", false, true, false}},
        {"DBGOBOTTOM without table", nullptr, [] { DBGOBOTTOM(); },
         {"DBCMD", 35, "Workarea not in use", 2001, "DBGOBOTTOM", false, true, false}},
        {"DBSKIP without table", nullptr, [] { DBSKIP(); },
         {"DBCMD", 35, "Workarea not in use", 2001, "DBSKIP", false, true, false}},
        {"DBFIELDINFO without table", nullptr, [] { EXPECT_TRUE(DBFIELDINFO(3, 1).isNil()); },
         {"DBCMD", 35, "Workarea not in use", 2001, "DBFIELDINFO", false, true, false}},
        {"RLOCK without table", nullptr, [] { EXPECT_FALSE(RLOCK()); },
         {"DBCMD", 35, "Workarea not in use", 2001, "RLOCK", false, true, false}},
        {"FLOCK without table", nullptr, [] { EXPECT_FALSE(FLOCK()); },
         {"DBCMD", 35, "Workarea not in use", 2001, "FLOCK", false, true, false}},
        {"DBUNLOCK without table", nullptr, [] { DBUNLOCK(); },
         {"DBCMD", 35, "Workarea not in use", 2001, "DBUNLOCK", false, true, false}},
        {"unknown alias", nullptr, [] { DBSELECTAREA("NOSUCH"); },
         {"BASE", 15, "Alias does not exist", 1002, "NOSUCH", true, false, false}},
        {"alias starting with a digit",
         [](ErrorsTest&) { ASSERT_TRUE(DBCREATE("1abc", sampleStructure(), "DBFCDX")); },
         [] { EXPECT_FALSE(DBUSEAREA(true, "DBFCDX", "1abc")); },
         {"DBCMD", 17, "Illegal characters in alias", 1010, "1ABC", false, true, false}},
        {"alias in use",
         [](ErrorsTest&) {
             // Two files are needed because the clash is about the alias, not the table: t holds
             // SAME while the action opens u. Asking for "same" in lower case shows that aliases
             // are compared without regard to case, and the record reports the upper-case form.
             ASSERT_TRUE(DBCREATE("t", sampleStructure(), "DBFCDX"));
             ASSERT_TRUE(DBCREATE("u", sampleStructure(), "DBFCDX"));
             ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "t", "SAME"));
         },
         [] { EXPECT_FALSE(DBUSEAREA(true, "DBFCDX", "u", "same")); },
         {"DBCMD", 18, "Alias already in use", 1011, "SAME", false, true, false}},
        {"create in missing folder", nullptr,
         [] { EXPECT_FALSE(DBCREATE("nodir\\x", sampleStructure(), "DBFCDX")); },
         {"DBFCDX", 20, "Create error", 1004, "nodir\\x.dbf", true, true, true}},
        {"too many fields", nullptr,
         [] {
             // The header length is a 16-bit value. Four fields give 32 + 4 * 32 + 2 = 162 bytes,
             // so 2046 fields give 65506, which still fits, while 2047 give 65538, which is over
             // 65535. The running number keeps the names distinct, so duplicates can't be the
             // reason for the refusal.
             List l;
             for (int k = 0; k < 2047; ++k) l.push_back(field("F" + std::to_string(k), "L", 1));
             DBCREATE("many", Value(l), "DBFCDX");
         },
         {"DBFCDX", 20, "Create error", 1021, "many.dbf", false, false, false}},
        // Tables the open would refuse are not created.
        {"B field of 10 bytes", nullptr,
         [] {
             // Checks the disk as well as the result: a refused structure must leave no b10.dbf
             // behind.
             EXPECT_FALSE(DBCREATE("b10", structure({field("A", "C", 2), field("B", "B", 10)}), "DBFCDX"));
             EXPECT_FALSE(FILE("b10.dbf"));
         },
         {"DBFCDX", 20, "Create error", 1021, "b10.dbf", false, false, false}},
        {"hidden field named _NullFlags", nullptr,
         [] {
             EXPECT_FALSE(DBCREATE("nf", structure({field("A", "C", 2), field("_NullFlags", "0", 1)}), "DBFCDX"));
         },
         {"DBFCDX", 20, "Create error", 1021, "nf.dbf", false, false, false}},
        {"date after year 9999",
         [](ErrorsTest&) {
             // The appended record gives the later FIELDPUT a real record whose BORN field is
             // still blank.
             ASSERT_TRUE(DBCREATE("dt", sampleStructure(), "DBFCDX"));
             ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "dt"));
             ASSERT_TRUE(DBAPPEND());
         },
         [] {
             // A D field has eight bytes, four of them for the year, so year 12345 has no room.
             // The default answer makes FIELDPUT return nil, and the raw bytes must still be the
             // eight spaces of a new record, not a truncated date.
             EXPECT_TRUE(FIELDPUT(3, Date{dayFromCalendar(12345, 6, 7)}).isNil());
             EXPECT_EQ(std::string(dbFieldBytes(3)), "        ");
         },
         {"DBFCDX", 34, "Data width error", 1021, "BORN", false, true, false}},
        {"open missing file", nullptr, [] { EXPECT_FALSE(DBUSEAREA(true, "DBFCDX", "missing")); },
         {"DBFCDX", 21, "Open error", 1001, "missing.dbf", true, true, true}},
        {"bad version byte",
         [](ErrorsTest& t) {
             // One C field of one byte plus the deletion flag gives the record length 2, so the
             // rest of the header is consistent and the version byte alone causes the refusal.
             writeFile(t.path("badv.dbf"), tableFile(0x05, {descriptor("A", 'C', 1)}, 2, {}));
         },
         [] { EXPECT_FALSE(DBUSEAREA(true, "DBFCDX", "badv")); },
         {"DBFCDX", 32, "Corruption detected", 1012, "badv.dbf", true, true, false}},
        {"short header",
         [](ErrorsTest& t) { writeFile(t.path("short.dbf"), std::string("\x03\x7c\x01\x01", 4)); },
         [] { EXPECT_FALSE(DBUSEAREA(true, "DBFCDX", "short")); },
         {"DBFCDX", 32, "Corruption detected", 1012, "short.dbf", true, true, false}},
        {"descriptors cut short",
         [](ErrorsTest& t) {
             std::string f = tableFile(0x03, {descriptor("A", 'C', 1)}, 2, {});
             // Offset 8 holds the header length. The value 162 lies beyond the end of this small
             // file, so reading the descriptors runs out of data.
             putLe16(f, 8, 32 * 5 + 2);  // claims four descriptors more than the file holds
             writeFile(t.path("cut.dbf"), f);
         },
         [] { EXPECT_FALSE(DBUSEAREA(true, "DBFCDX", "cut")); },
         {"DBFCDX", 32, "Corruption detected", 1012, "cut.dbf", true, true, false}},
        {"descriptor rule",
         [](ErrorsTest& t) { writeFile(t.path("rule.dbf"), tableFile(0x03, {descriptor("A", 'T', 5)}, 6, {})); },
         [] { EXPECT_FALSE(DBUSEAREA(true, "DBFCDX", "rule")); },
         {"DBFCDX", 32, "Corruption detected", 1012, "rule.dbf", false, true, false}},
        {"record cannot be read",
         [](ErrorsTest& t) {
             // Three records are committed first so that they are in the file before it is cut.
             // The header takes 162 bytes and a record 50, so the new size of 222 keeps record 1,
             // ten bytes of record 2 and nothing of record 3.
             ASSERT_TRUE(DBCREATE("rd", sampleStructure(), "DBFCDX"));
             ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "rd"));
             for (int k = 0; k < 3; ++k) ASSERT_TRUE(DBAPPEND());
             DBCOMMIT();
             std::filesystem::resize_file(t.path("rd.dbf"), 162 + 50 + 10);
         },
         [] {
             // Record 3 would start at 162 + 2 * 50 = 262, past the end at 222. The row passes
             // whichever of the two calls does the read. No OS code is expected, since reaching
             // the end of a file isn't a failed system call.
             DBGOTO(3);
             FIELDGET(1);
         },
         {"DBFCDX", 23, "Read error", 1010, "rd.dbf", false, false, false}},
        {"date into C field",
         [](ErrorsTest&) {
             ASSERT_TRUE(DBCREATE("dt", sampleStructure(), "DBFCDX"));
             ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "dt"));
             ASSERT_TRUE(DBAPPEND());
             FIELDPUT(1, "keep");
         },
         [] {
             // A refused value must leave the old one in place: "keep" padded with 26 spaces to
             // the 30 bytes of NAME. The FIELDGET must not raise anything itself, as the loop
             // allows one error per row.
             EXPECT_TRUE(FIELDPUT(1, Date{2460000}).isNil());
             EXPECT_EQ(FIELDGET(1).text(), "keep" + std::string(26, ' '));
         },
         {"DBFCDX", 33, "Data type error", 1020, "NAME", false, true, false}},
        {"number too wide",
         [](ErrorsTest&) {
             // QTY is 10 wide with 2 decimals, so its largest value is 9999999.99. The action's
             // 1e9 needs 13 characters as 1000000000.00. Without decimals it would fit exactly, so
             // this row also pins that decimals aren't dropped to make room.
             ASSERT_TRUE(DBCREATE("wd", sampleStructure(), "DBFCDX"));
             ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "wd"));
             ASSERT_TRUE(DBAPPEND());
         },
         [] { EXPECT_TRUE(FIELDPUT(2, num(1e9)).isNil()); },
         {"DBFCDX", 34, "Data width error", 1021, "QTY", false, true, false}},
        {"shared write without lock",
         [](ErrorsTest&) {
             ASSERT_TRUE(DBCREATE("lr", sampleStructure(), "DBFCDX"));
             ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "lr", std::nullopt, true));
             ASSERT_TRUE(DBAPPEND());
             // Appending leaves the new record locked in shared mode. Without this unlock the
             // write in the action would be allowed and no error raised.
             DBUNLOCK();
         },
         [] { FIELDPUT(1, "x"); },
         {"DBFCDX", 38, "Lock required", 1022, "", false, false, false}},
        {"write to read-only table",
         [](ErrorsTest&) {
             // The record has to be added in a writable open, because the read-only one can't
             // append. The table is then closed and reopened with the last argument true, so the
             // action writes to an existing record.
             ASSERT_TRUE(DBCREATE("ro", sampleStructure(), "DBFCDX"));
             ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "ro"));
             ASSERT_TRUE(DBAPPEND());
             DBCLOSEAREA();
             ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "ro", std::nullopt, false, true));
         },
         [] { FIELDPUT(1, "x"); },
         {"DBFCDX", 39, "Write not allowed", 1025, "", false, false, false}},
        {"append to read-only table",
         [](ErrorsTest&) {
             // Opened both shared and read-only; the append must be refused for being read-only,
             // not for a missing lock.
             ASSERT_TRUE(DBCREATE("ro2", sampleStructure(), "DBFCDX"));
             ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "ro2", std::nullopt, true, true));
         },
         [] { DBAPPEND(); },
         {"DBFCDX", 39, "Write not allowed", 1025, "", false, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Frees what the previous row left open. The "without table" rows need empty areas, and
        // the name dt is created by two rows, so its file must not still be in use.
        DBCLOSEALL();
        if (row.setup) row.setup(*this);
        // An ASSERT that fails inside a setup lambda leaves only that lambda. This check stops the
        // test before an action runs on a half-built state.
        ASSERT_FALSE(HasFatalFailure());
        // Drops anything recorded during setup, so that the count of one below belongs to the
        // action.
        errors.clear();
        try {
            row.action();
            // Reached only when the action returned, which is right just for rows that permit
            // default.
            EXPECT_TRUE(row.expect.def) << "no ErrorBreak although default is not allowed";
        } catch (const ErrorBreak& b) {
            EXPECT_FALSE(row.expect.def) << "ErrorBreak although default is allowed";
            // The record carried by the exception is compared too, so it has to agree with the one
            // the error handler received.
            check(b.record(), row.expect, row.what);
        }
        // Must be an ASSERT: with an empty list the errors[0] below would be out of range.
        ASSERT_EQ(errors.size(), 1u);
        check(errors[0], row.expect, row.what);
    }
}

// Queries, field access and closing stay silent on an empty area, unlike DBGOTO, DBSKIP or
// DBAPPEND, which raise "Workarea not in use". The final check on errors covers the whole list of
// calls.
TEST_F(ErrorsTest, NeutralResultsWithoutATable) {
    EXPECT_TRUE(FIELDGET(1).isNil());
    EXPECT_TRUE(FIELDPUT(1, "x").isNil());
    EXPECT_EQ(FIELDPOS("A"), 0);
    EXPECT_EQ(FCOUNT(), 0);
    EXPECT_EQ(LASTREC(), 0);
    EXPECT_EQ(RECCOUNT(), 0);
    EXPECT_EQ(RECNO(), 0);
    // An unknown alias gives 0 here, while DBSELECTAREA with an unknown alias raises an error.
    EXPECT_EQ(SELECT("X"), 0);
    EXPECT_EQ(FIELDNAME(1), "");
    EXPECT_EQ(ALIAS(), "");
    EXPECT_TRUE(DBSTRUCT().empty());
    // With no table, both ends are reported at once, so a loop running until EOF stops
    // immediately.
    EXPECT_TRUE(BOF());
    EXPECT_TRUE(EOF());
    EXPECT_FALSE(DELETED());
    DBCLOSEAREA();
    EXPECT_TRUE(errors.empty());
}

// The handler calls back into the table layer while the failed open is still waiting for its
// answer, so the layer has to tolerate a nested DBCREATE.
TEST_F(ErrorsTest, RetryRepeatsTheOpen) {
    int calls = 0;
    answer = [&](const ErrorRecord& r) {
        ++calls;
        EXPECT_EQ(r.subCode, 1001);
        // make the file exist, then retry
        DBCREATE("later", sampleStructure(), "DBFCDX");
        return ErrorAnswer::Retry;
    };
    EXPECT_TRUE(DBUSEAREA(true, "DBFCDX", "later"));
    // The second attempt finds the file, so the handler is asked once. The alias, not given in the
    // call, comes from the file name in upper case.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ALIAS(), "LATER");
}

TEST_F(ErrorsTest, RetryRepeatsTheCreate) {
    answer = [&](const ErrorRecord& r) {
        EXPECT_EQ(r.subCode, 1004);
        // Supplies the missing folder, so the repeated create succeeds. The backslash in the table
        // name acts as a folder separator, which is why the file is found as sub/made.dbf.
        std::filesystem::create_directory(path("sub"));
        return ErrorAnswer::Retry;
    };
    EXPECT_TRUE(DBCREATE("sub\\made", sampleStructure(), "DBFCDX"));
    EXPECT_EQ(errors.size(), 1u);
    // An empty table of four fields is its 162-byte header plus one end byte.
    EXPECT_EQ(bytes("sub/made.dbf").size(), 163u);
}

TEST_F(ErrorsTest, RetryRepeatsTheHeaderRead) {
    std::string good = tableFile(0x03, {descriptor("A", 'C', 1)}, 2, {" x"});
    std::string bad = good;
    // Only the version byte differs from the good file, so restoring it is enough for the retry to
    // succeed. The record " x" is the deletion flag followed by the single byte of A.
    bad[0] = 0x01;
    writeFile(path("fix.dbf"), bad);
    answer = [&](const ErrorRecord& r) {
        EXPECT_EQ(r.genCode, 32);
        writeFile(path("fix.dbf"), good);  // same inode: the open file sees it
        return ErrorAnswer::Retry;
    };
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "fix"));
    EXPECT_EQ(FIELDGET(1).text(), "x");
}

TEST_F(ErrorsTest, RetryLooksTheAliasUpAgain) {
    ASSERT_TRUE(DBCREATE("late", sampleStructure(), "DBFCDX"));
    answer = [&](const ErrorRecord& r) {
        EXPECT_EQ(r.genCode, 15);
        DBUSEAREA(true, "DBFCDX", "late", "LATE");
        return ErrorAnswer::Retry;
    };
    // Starts away from area 1. The handler's open takes the free area 1, and the repeated lookup
    // must end there instead of staying on 5.
    DBSELECTAREA(5);
    DBSELECTAREA("late");
    EXPECT_EQ(SELECT(), 1);
    EXPECT_EQ(errors.size(), 1u);
}

// Both creates ask to keep the table open, which would move the selection to its area. On failure
// the selection must return to 9, whether or not an error was raised.
TEST_F(ErrorsTest, FailedCreateSelectsThePreviousAreaAgain) {
    DBSELECTAREA(9);
    EXPECT_FALSE(DBCREATE("nodir\\x", sampleStructure(), "DBFCDX", true));
    EXPECT_EQ(SELECT(), 9);
    EXPECT_FALSE(DBCREATE("x", structure({field("  ", "C", 3)}), "DBFCDX", true));  // blank name: false, no error
    // Still the one error from the missing folder; the blank field name added none.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(SELECT(), 9);
    EXPECT_FALSE(std::filesystem::exists(path("x.dbf")));
}

// After the default answer the area is selected but unused: no alias and no fields remain from the
// failed attempt.
TEST_F(ErrorsTest, FailedOpenLeavesTheAreaEmpty) {
    EXPECT_FALSE(DBUSEAREA(true, "DBFCDX", "missing"));
    EXPECT_EQ(SELECT(), 1);
    EXPECT_EQ(ALIAS(), "");
    EXPECT_EQ(FCOUNT(), 0);
}

}  // namespace
}  // namespace pelorix::tabletest
