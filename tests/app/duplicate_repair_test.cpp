/*
 * Runs repairDuplicateFieldNames over real table files in a dbf folder and checks what is on disk
 * afterwards. makeTable writes a table and closes it, the pass rebuilds the tables whose field
 * names collide, and fieldNames or a read-only open then shows the result. A table has to be
 * closed before the pass for its rebuild to succeed; one test keeps a table open on purpose to see
 * it passed over. Failures are followed through the log, the list of failed files and the state of
 * the original file.
 */
#include "app/duplicate_fields.h"
#include "app/settings_table.h"
#include "base/file_names.h"
#include "app_test_support.h"
#include "scripted_windows.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelorix;
using pelorix::testing::AppDirTest;
using pelorix::testing::ScriptedWindows;

namespace {

Value fieldDef(const std::string& name, const char* type, int len, int dec = 0) {
    return Value(List{name, type, len, dec});
}

// Creates dbf\<name> with the given fields and rows of values.
void makeTable(const std::string& name, const List& fields, const std::vector<List>& rows,
               const std::vector<bool>& deleted = {}) {
    // A failed ASSERT_TRUE returns from this helper alone, so the calling test still runs on and
    // may report further failures that stem from this one.
    ASSERT_TRUE(DBCREATE(Value("dbf\\" + name), Value(fields), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("dbf\\" + name), "MK", false, false));
    for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_TRUE(DBAPPEND());
        // Fields are numbered from 1 and the row's values from 0, so rows[r][0] goes to field 1.
        for (size_t f = 0; f < rows[r].size(); ++f) FIELDPUT(static_cast<int>(f) + 1, rows[r][f]);
        // The list of deletion marks may be shorter than the rows; a row without an entry stays
        // undeleted.
        if (r < deleted.size() && deleted[r]) DBDELETE();
    }
    DBCLOSEAREA();
}

std::vector<std::string> fieldNames(const std::string& file) {
    std::vector<std::string> names;
    // EXPECT_TRUE is used because the ASSERT macros need a function that returns void.
    EXPECT_TRUE(DBUSEAREA(true, "DBFCDX", Value(file), "CHK", false, true));
    for (const Value& e : DBSTRUCT()) names.emplace_back(e.list()[0].text());
    DBCLOSEAREA();
    return names;
}

}  // namespace

class DuplicateRepair : public AppDirTest {
protected:
    void SetUp() override {
        AppDirTest::SetUp();
        std::filesystem::create_directory(dir_ / "dbf");
    }
    ScriptedWindows w_;
};

TEST_F(DuplicateRepair, RebuildsCollidingTablesKeepingEveryValueAndMemo) {
    const std::string longText(300, 'x');
    // Three fields share the name NOME, so their values can be told apart only by position. The
    // third is numeric and the second record is marked deleted, which shows that types and
    // deletion marks survive the rebuild too.
    makeTable("clientes",
              List{fieldDef("NOME", "C", 10), fieldDef("NOME", "C", 10), fieldDef("NOME", "N", 8, 2),
                   fieldDef("OBS", "M", 10)},
              {List{"ana", "bia", 12.5, longText}, List{"caio", "duda", Number::floating(-3.25), ""},
               List{"eva", "fabi", 1.0, "curto"}},
              {false, true, false});
    // The shorter name comes first here, so this pair does not collide; in the reverse order
    // CODIGO would be renamed.
    makeTable("simples", List{fieldDef("CODIGO", "C", 5), fieldDef("CODIGO_CLI", "C", 5)}, {List{"1", "2"}});
    const std::string before = readFile(dir_ / "dbf" / "simples.dbf");

    const std::vector<std::string> files = repairDuplicateFieldNames(w_);
    // The result counts the tables looked at, including simples, which needs no rebuild.
    EXPECT_EQ(files.size(), 2u);

    EXPECT_EQ(fieldNames("dbf\\clientes"), (std::vector<std::string>{"NOME", "CAMPO002", "CAMPO003", "OBS"}));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("dbf\\clientes"), "CHK", false, true));
    ASSERT_EQ(LASTREC(), 3);
    DBGOTO(1);
    // A character field reads back at its full width, so "ana" is followed by seven spaces; the
    // memo values below come back without padding.
    EXPECT_EQ(FIELDGET(1).text(), "ana       ");
    EXPECT_EQ(FIELDGET(2).text(), "bia       ");
    EXPECT_DOUBLE_EQ(FIELDGET(3).toDouble(), 12.5);
    EXPECT_EQ(FIELDGET(4).text(), longText);
    EXPECT_FALSE(DELETED());
    DBGOTO(2);
    EXPECT_TRUE(DELETED());
    EXPECT_DOUBLE_EQ(FIELDGET(3).toDouble(), -3.25);
    EXPECT_EQ(FIELDGET(4).text(), "");
    DBGOTO(3);
    EXPECT_EQ(FIELDGET(4).text(), "curto");
    DBCLOSEAREA();

    // A table without collisions is left byte for byte as it was; no work file remains.
    EXPECT_EQ(readFile(dir_ / "dbf" / "simples.dbf"), before);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "dbf" / "simples.fpt"));
    EXPECT_FALSE(std::filesystem::exists(resolvePath(std::string(kRepairWorkFolder) + "\\TEMP.DBF")));
}

TEST_F(DuplicateRepair, FindsTablesWithNonAsciiNamesAndKeepsTheirNamesOnDisk) {
    namespace fs = std::filesystem;
    using Names = std::vector<std::string>;
    // tabelão as this version writes it (named in UTF-8 on disk), with a memo,
    // and one that an older version wrote under code page 1252 bytes.
    makeTable("tabel\xE3o", List{fieldDef("NOME", "C", 10), fieldDef("NOME", "C", 10), fieldDef("OBS", "M", 10)},
              {List{"ana", "bia", "longo"}});
    makeTable("velho", List{fieldDef("COD", "C", 5), fieldDef("COD", "C", 5)}, {List{"1", "2"}});
    // Renaming on disk is what puts the raw byte E3 into the name; a table created under that name
    // through makeTable would get the UTF-8 form.
    fs::rename(dir_ / "dbf" / "velho.dbf", dir_ / "dbf" / "velh\xE3.dbf");

    Names files = repairDuplicateFieldNames(w_);
    std::sort(files.begin(), files.end());
    // Both names are returned with the single byte E3, whichever form the disk holds.
    EXPECT_EQ(files, (Names{"dbf\\tabel\xE3o.dbf", "dbf\\velh\xE3.dbf"}));
    EXPECT_EQ(fieldNames("dbf\\tabel\xE3o"), (Names{"NOME", "CAMPO002", "OBS"}));
    EXPECT_EQ(fieldNames("dbf\\velh\xE3"), (Names{"COD", "CAMPO002"}));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("dbf\\tabel\xE3o"), "CHK", false, true));
    EXPECT_EQ(FIELDGET(2).text(), "bia       ");
    EXPECT_EQ(FIELDGET(3).text(), "longo");
    DBCLOSEAREA();

    Names onDisk;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_ / "dbf"))
        if (e.is_regular_file()) onDisk.push_back(e.path().filename().string());
    // A directory is read in no fixed order, so the names are sorted before the comparison.
    std::sort(onDisk.begin(), onDisk.end());
    // The list is exact, so it also shows that a rebuild leaves no second copy under the other
    // spelling and gives no memo file to a table without memo fields.
    EXPECT_EQ(onDisk, (Names{"tabel\xC3\xA3o.dbf", "tabel\xC3\xA3o.fpt", "velh\xE3.dbf"}));
}

TEST_F(DuplicateRepair, SettingsTableAndTableNamedTempAreSafe) {
    // This table has the same name as the work file TEMP.DBF, which lives in kRepairWorkFolder, so
    // the two must not be confused.
    makeTable("temp", List{fieldDef("A", "C", 3), fieldDef("A", "C", 3)}, {List{"x", "y"}});
    makeTable("PELORIX", List{fieldDef("A", "C", 3), fieldDef("A", "C", 3)}, {List{"x", "y"}});
    const std::vector<std::string> files = repairDuplicateFieldNames(w_);
    // PELORIX has the same collision as temp, yet it is neither listed nor rebuilt and keeps both
    // fields named A.
    EXPECT_EQ(files, std::vector<std::string>{"dbf\\temp.dbf"});
    EXPECT_EQ(fieldNames("dbf\\temp"), (std::vector<std::string>{"A", "CAMPO002"}));
    EXPECT_EQ(fieldNames("dbf\\PELORIX"), (std::vector<std::string>{"A", "A"}));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("dbf\\temp"), "CHK", false, true));
    EXPECT_EQ(FIELDGET(2).text(), "y  ");
    DBCLOSEAREA();
}

TEST_F(DuplicateRepair, FilesHeldElsewhereOrBrokenArePassedOverWithALogLine) {
    makeTable("held", List{fieldDef("A", "C", 3), fieldDef("A", "C", 3)}, {List{"x", "y"}});
    {
        std::ofstream broken(dir_ / "dbf" / "broken.dbf", std::ios::binary);
        broken << "not a table";
    }
    // Another work area holds "held" exclusively, as another process would.
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("dbf\\held"), "HOLDER", false, false));
    const std::string heldBefore = readFile(dir_ / "dbf" / "held.dbf");
    const std::vector<std::string> files = repairDuplicateFieldNames(w_);
    // Both files are counted although neither could be rebuilt.
    EXPECT_EQ(files.size(), 2u);
    // The failures go to sqlerror.log only: the user sees no message, and no Error.log is written.
    EXPECT_TRUE(w_.messages.empty());
    EXPECT_EQ(readFile(dir_ / "dbf" / "held.dbf"), heldBefore);
    const std::string log = readFile(dir_ / "sqlerror.log");
    EXPECT_NE(log.find("held.dbf"), std::string::npos);
    EXPECT_NE(log.find("broken.dbf"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Error.log"));
}

TEST_F(DuplicateRepair, ADamagedFileIsLoggedAndThePassGoesOnWithTheNext) {
    // "bad" needs a rebuild, but its memo reference points past the end of
    // its memo file, so copying it fails half-way.
    makeTable("bad", List{fieldDef("NOME", "C", 10), fieldDef("NOME", "C", 10), fieldDef("OBS", "M", 10)},
              {List{"a", "b", std::string(200, 'm')}});
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("dbf\\bad"), "BAD", false, false));
    // The table opens on its first record, so these are the raw bytes of its only row.
    std::string record(dbRecordBytes());
    const FieldDesc memo = dbFields().back();
    // The memo field is ten bytes wide and holds a block number as text. Three spaces and seven
    // digits fill it exactly, so the record keeps its length and only the reference changes.
    record.replace(memo.offset, memo.len, "   9999999");
    ASSERT_TRUE(dbPutRecordBytes(record));
    DBCLOSEAREA();
    makeTable("good", List{fieldDef("VALOR_TOTA", "N", 8), fieldDef("VALOR", "N", 8)}, {List{1, 2}});
    const std::string badBefore = readFile(dir_ / "dbf" / "bad.dbf");

    std::vector<std::string> failed;
    std::vector<std::string> files;
    std::vector<FieldRename> renames;
    // The assignment stands inside the macro so that the result is kept while an exception still
    // fails the test. The pass fills failed and renames through the pointers.
    ASSERT_NO_THROW(files = repairDuplicateFieldNames(w_, &failed, kRepairWorkFolder, &renames));
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(failed, std::vector<std::string>{"dbf\\bad.dbf"});
    EXPECT_EQ(fieldNames("dbf\\good"), (std::vector<std::string>{"VALOR_TOTA", "CAMPO002"}));
    // Only the rebuilt file's rename is told; the failed one kept its names.
    EXPECT_EQ(renames, (std::vector<FieldRename>{{"dbf\\good.dbf", 2, "VALOR", "CAMPO002"}}));
    EXPECT_EQ(readFile(dir_ / "dbf" / "bad.dbf"), badBefore);  // left as it was
    EXPECT_NE(readFile(dir_ / "sqlerror.log").find("dbf\\bad.dbf"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(resolvePath(kRepairWorkFolder)));  // no empty work folder stays
    // SELECT gives 0 for an alias that no work area uses, so the copy that broke off half-way has
    // left neither of these areas open.
    EXPECT_EQ(SELECT("TEMP1"), 0);
    EXPECT_EQ(SELECT("TEMP2"), 0);
}

namespace {

// Resident memory of this process in KiB.
long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    // The second number in statm is the count of resident pages, which the return line turns into
    // KiB: with pages of 4096 bytes, each counts as 4.
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

TEST_F(DuplicateRepair, CopiesMemoValuesInBoundedPieces) {
    constexpr size_t kBig = 48u << 20;
    {
        // The inner block frees the big text before memory is measured, so it does not raise the
        // starting figure.
        std::string big(kBig, 'q');
        // A different last byte shows whether the copy reached the very end of the value.
        big.back() = 'z';
        makeTable("grande", List{fieldDef("NOME", "C", 4), fieldDef("NOME", "C", 4), fieldDef("OBS", "M", 10)},
                  {List{"a", "b", std::move(big)}});
    }
    // The pass runs in a child process, whose peak memory is measured above
    // what it shares with this one at the start.
    const long before = residentKb();
    const pid_t pid = ::fork();
    // The child cannot report through the parent's test results, so it answers by exit status: 0
    // when no file failed, 3 otherwise.
    if (pid == 0) {
        ScriptedWindows w;
        std::vector<std::string> failed;
        repairDuplicateFieldNames(w, &failed);
        // _exit runs no destructors or exit handlers, so the tables are closed by hand first.
        DBCLOSEALL();
        ::_exit(failed.empty() ? 0 : 3);
    }
    int st = 0;
    struct rusage ru {};
    // wait4 gives the resource use of this one child, with its peak memory in KiB on Linux.
    ASSERT_EQ(::wait4(pid, &st, 0, &ru), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    // The limit is half the memo: 48 MiB is 49152 KiB, so the peak may rise by less than 24576
    // KiB. Holding the whole value in memory at once would exceed that.
    EXPECT_LT(ru.ru_maxrss - before, static_cast<long>(kBig / 1024 / 2));

    EXPECT_EQ(fieldNames("dbf\\grande"), (std::vector<std::string>{"NOME", "CAMPO002", "OBS"}));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("dbf\\grande"), "CHK", false, true));
    const Value v = FIELDGET(3);
    ASSERT_TRUE(v.isText());
    EXPECT_EQ(v.text().size(), kBig);
    EXPECT_EQ(v.text().back(), 'z');
    DBCLOSEAREA();
}
