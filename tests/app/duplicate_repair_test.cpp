#include "app/duplicate_fields.h"
#include "app/settings_table.h"
#include "base/file_names.h"
#include "app_test_support.h"
#include "scripted_windows.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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
    ASSERT_TRUE(DBCREATE(Value("dbf\\" + name), Value(fields), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("dbf\\" + name), "MK", false, false));
    for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_TRUE(DBAPPEND());
        for (size_t f = 0; f < rows[r].size(); ++f) FIELDPUT(static_cast<int>(f) + 1, rows[r][f]);
        if (r < deleted.size() && deleted[r]) DBDELETE();
    }
    DBCLOSEAREA();
}

std::vector<std::string> fieldNames(const std::string& file) {
    std::vector<std::string> names;
    EXPECT_TRUE(DBUSEAREA(true, "DBFCDX", Value(file), "CHK", false, true));
    for (const Value& e : DBSTRUCT()) names.push_back(e.list()[0].text());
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
    makeTable("clientes",
              List{fieldDef("NOME", "C", 10), fieldDef("NOME", "C", 10), fieldDef("NOME", "N", 8, 2),
                   fieldDef("OBS", "M", 10)},
              {List{"ana", "bia", 12.5, longText}, List{"caio", "duda", Number::floating(-3.25), ""},
               List{"eva", "fabi", 1.0, "curto"}},
              {false, true, false});
    makeTable("simples", List{fieldDef("CODIGO", "C", 5), fieldDef("CODIGO_CLI", "C", 5)}, {List{"1", "2"}});
    const std::string before = readFile(dir_ / "dbf" / "simples.dbf");

    const std::vector<std::string> files = repairDuplicateFieldNames(w_);
    EXPECT_EQ(files.size(), 2u);

    EXPECT_EQ(fieldNames("dbf\\clientes"), (std::vector<std::string>{"NOME", "CAMPO002", "CAMPO003", "OBS"}));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("dbf\\clientes"), "CHK", false, true));
    ASSERT_EQ(LASTREC(), 3);
    DBGOTO(1);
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

TEST_F(DuplicateRepair, SettingsTableAndTableNamedTempAreSafe) {
    makeTable("temp", List{fieldDef("A", "C", 3), fieldDef("A", "C", 3)}, {List{"x", "y"}});
    makeTable("PELORIX", List{fieldDef("A", "C", 3), fieldDef("A", "C", 3)}, {List{"x", "y"}});
    const std::vector<std::string> files = repairDuplicateFieldNames(w_);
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
    EXPECT_EQ(files.size(), 2u);
    EXPECT_TRUE(w_.messages.empty());
    EXPECT_EQ(readFile(dir_ / "dbf" / "held.dbf"), heldBefore);
    const std::string log = readFile(dir_ / "sqlerror.log");
    EXPECT_NE(log.find("held.dbf"), std::string::npos);
    EXPECT_NE(log.find("broken.dbf"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Error.log"));
}
