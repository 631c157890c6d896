// The callers that replace a table pair, driven for real under the faults of
// tests/table/pair_faults.h: the export moving a finished table into place
// (against the real MariaDB server of scripts/with-servers.sh; skipped
// without it), and the repair pass putting a table rebuilt with numbered
// field names in place of the original. Whichever move fails and wherever
// the process ends, "dbf\t" holds the old pair, the new pair or no table, and
// a failure is reported with its reason.
#include "app/duplicate_fields.h"
#include "app/export_run.h"
#include "app/settings_table.h"
#include "app_test_support.h"
#include "mysql_admin.h"
#include "scripted_windows.h"
#include "sql/sql_access.h"
#include "table/pair_faults.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace pelorix;
using namespace pelorix::tabletest;
using pelorix::testing::Admin;
using pelorix::testing::env;
using pelorix::testing::ScriptedWindows;

namespace {

namespace fs = std::filesystem;

const std::string kTable = "dbf\\t";

// Whether the table under the name has a memo file before, and after.
struct Shape {
    bool oldMemo, newMemo;
};

class TablePairCallers;

// One caller: the shapes it can meet, how to set one up (the old pair under
// "dbf\t" and what the run makes the new pair from), and its run: true when
// it reports "dbf\t" replaced, else its report (which names the reason).
struct Caller {
    const char* name;
    bool needsServer;
    std::vector<Shape> shapes;
    void (TablePairCallers::*prepare)(const Shape&);
    bool (TablePairCallers::*run)(std::string& report);
};

void PrintTo(const Caller& c, std::ostream* os) { *os << c.name; }

class TablePairCallers : public pelorix::testing::AppDirTest, public ::testing::WithParamInterface<Caller> {
public:
    // The export: a server table "t" (with a TEXT column for a new memo file)
    // and an old pair of plain text files, which the export never reads.
    void prepareExport(const Shape& s) {
        Admin a(db_);
        a.exec("DROP TABLE IF EXISTS t");
        a.exec(s.newMemo ? "CREATE TABLE t (id INT, obs TEXT)" : "CREATE TABLE t (id INT)");
        a.exec(s.newMemo ? "INSERT INTO t VALUES (1, REPEAT('m', 700))" : "INSERT INTO t VALUES (1)");
        putPair(kTable, {"old table", s.oldMemo ? std::optional<std::string>("old memo") : std::nullopt});
    }
    bool runExport(std::string& report) {
        ScriptedWindows w;
        w.tableChoice = {"t"};
        const ExportRunResult r = EXPORTA_SQL(w);
        for (const TableOutcome& t : r.tables) {
            if (t.name != "t") continue;
            report = t.error;
            return t.written;
        }
        report = "table t not reached";
        return false;
    }

    // The repair pass: a table whose two NOME fields collide. With a memo its
    // memo file has a value rewritten longer, so that the rebuilt memo file
    // differs from it; without, a memo file left from an earlier table stands
    // beside it.
    void prepareRepair(const Shape& s) {
        List fields{Value(List{"NOME", "C", 10, 0}), Value(List{"NOME", "C", 10, 0})};
        if (s.newMemo) fields.push_back(Value(List{"OBS", "M", 10, 0}));
        ASSERT_TRUE(DBCREATE(Value(kTable), Value(fields), "DBFCDX"));
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value(kTable), "MK", false, false));
        ASSERT_TRUE(DBAPPEND());
        FIELDPUT(1, Value("ana"));
        if (s.newMemo) {
            FIELDPUT(3, Value("curto"));
            FIELDPUT(3, Value(std::string(900, 'x')));
        }
        DBCLOSEAREA();
        if (s.oldMemo && !s.newMemo) putFile(kTable + ".fpt", "stray memo");
    }
    bool runRepair(std::string& report) {
        ScriptedWindows w;
        std::vector<std::string> failed;
        repairDuplicateFieldNames(w, &failed);
        report = readFile(dir_ / "sqlerror.log");
        return failed.empty();
    }

protected:
    void SetUp() override {
        if (GetParam().needsServer && !pelorix::testing::haveServer())
            GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
        AppDirTest::SetUp();
        if (GetParam().needsServer) connectExport();
    }
    void TearDown() override {
        if (GetParam().needsServer && !pelorix::testing::haveServer()) return;
        SR_END();
        AppDirTest::TearDown();
        if (!db_.empty()) Admin("").exec("DROP DATABASE IF EXISTS " + db_);
    }
    // A database of this test's own, and the profile that names it.
    void connectExport() {
        db_ = "dbfxt_pair_" + std::to_string(::getpid());
        Admin a("");
        a.exec("DROP DATABASE IF EXISTS " + db_);
        a.exec("CREATE DATABASE " + db_ + " CHARACTER SET utf8mb4");
        ScriptedWindows w;
        Profile p;
        ASSERT_TRUE(openSettingsTable(w, p));
        p.VTIPO_SQL = "MYSQL";
        p.VHOST = env("PELORIX_MYSQL_HOST");
        p.VPORTA = env("PELORIX_MYSQL_PORT");
        p.VDATABASE = db_;
        p.VUSUARIO = env("PELORIX_MYSQL_USER");
        p.VSENHA = env("PELORIX_MYSQL_PASSWORD");
        ::setenv("PELORIX_PASSWORD", p.VSENHA.c_str(), 1);
        saveProfile(w, p);
    }
    // Only the given pair in "dbf", and no log of an earlier run.
    void restore(const Pair& oldPair) {
        fs::remove_all(dir_ / "dbf");
        fs::create_directory(dir_ / "dbf");
        fs::remove(dir_ / "sqlerror.log");
        putPair(kTable, oldPair);
    }
    // Runs the caller with the given fault; false in `ended` when the run
    // was not cut short. What a cut-short run left open is closed, as a
    // process that ended would have lost it.
    bool runWith(int at, Fault fault, std::string& report, bool& ended, int* moves = nullptr) {
        ended = false;
        bool replaced = false;
        try {
            RenameFaults faults(at, fault);
            replaced = (this->*GetParam().run)(report);
            if (moves != nullptr) *moves = faults.count;
        } catch (const ProcessEnded&) {
            ended = true;
            SR_END();
        }
        return replaced;
    }

    std::string db_;
};

TEST_P(TablePairCallers, NeverLeaveAMismatchedPairAndReportEveryFailure) {
    for (const Shape& shape : GetParam().shapes) {
        SCOPED_TRACE(::testing::Message() << "old memo " << shape.oldMemo << ", new memo " << shape.newMemo);
        fs::create_directories(dir_ / "dbf");
        (this->*GetParam().prepare)(shape);
        ASSERT_FALSE(HasFatalFailure());
        const Pair oldPair = pairAt(kTable);
        ASSERT_EQ(oldPair.fpt.has_value(), shape.oldMemo);

        // A run without faults gives the new pair, and counts the moves.
        std::string report;
        bool ended = false;
        int moves = 0;
        ASSERT_TRUE(runWith(0, Fault::FailOnce, report, ended, &moves)) << report;
        const Pair newPair = pairAt(kTable);
        ASSERT_GT(moves, 0);  // the caller moves its files through the table layer
        EXPECT_EQ(newPair.fpt.has_value(), shape.newMemo);  // no old memo file beside the new table
        ASSERT_FALSE(sameTable(newPair.dbf, oldPair.dbf));
        if (oldPair.fpt && newPair.fpt) {
            ASSERT_NE(newPair.fpt, oldPair.fpt);  // a mixture would show
        }

        for (int at = 1; at <= moves; ++at) {
            for (const Fault fault : {Fault::FailOnce, Fault::FailFromThen, Fault::EndProcess}) {
                SCOPED_TRACE(::testing::Message() << "move " << at << " of " << moves << " " << faultName(fault));
                restore(oldPair);
                report.clear();
                const bool replaced = runWith(at, fault, report, ended);
                const Pair now = pairAt(kTable);
                EXPECT_NE(holds(now, oldPair, newPair), Holds::Mismatched);
                EXPECT_FALSE(replaced);
                if (!ended) {
                    EXPECT_NE(report.find(injectedReason()), std::string::npos) << report;
                }
                if (fault == Fault::FailOnce) {
                    EXPECT_EQ(holds(now, oldPair, newPair), Holds::OldPair);
                }
            }
        }
        restore({});
    }
}

INSTANTIATE_TEST_SUITE_P(
    , TablePairCallers,
    ::testing::Values(Caller{"Export", true, {{true, true}, {true, false}, {false, true}, {false, false}},
                             &TablePairCallers::prepareExport, &TablePairCallers::runExport},
                      Caller{"RepairPass", false, {{true, true}, {true, false}, {false, false}},
                             &TablePairCallers::prepareRepair, &TablePairCallers::runRepair}),
    [](const ::testing::TestParamInfo<Caller>& param) { return std::string(param.param.name); });

}  // namespace
