// Tables side by side on worker threads, without a server: each worker has
// its own work areas and error handler, the log lines come out per table in
// table order whatever order the tables end in, a stop lets the running
// tables end and starts no other, and an error that escapes a table reaches
// the caller after every worker has ended.
#include "app/parallel_tables.h"

#include "app_test_support.h"
#include "base/error.h"
#include "sql/log_file.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace pelorix;
using namespace std::chrono_literals;

namespace {

class ParallelTablesTest : public pelorix::testing::AppDirTest {
protected:
    // A table's export whose worker goes on after it.
    static std::function<bool(size_t, TableFigures&)> goingOn(std::function<void(size_t, TableFigures&)> f) {
        return [f](size_t i, TableFigures& figures) {
            f(i, figures);
            return true;
        };
    }
    // A run of `count` tables on `jobs` workers; table i writes two log
    // lines, the later tables ending first.
    ParallelTables work(size_t count, int jobs) {
        ParallelTables w;
        w.count = count;
        w.jobs = jobs;
        w.open = [] { return true; };
        w.close = [] {};
        w.run = goingOn([count](size_t i, TableFigures& figures) {
            figures.begin(100);
            SR_LOGFILE("sqlerror.log", {Value("begin " + std::to_string(i))}, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * (count - i)));
            figures.rows(4096);
            SR_LOGFILE("sqlerror.log", {Value("end " + std::to_string(i))}, false);
        });
        w.started = [this](size_t i) { started.push_back(i); };
        w.progress = [](const std::string&) {};
        w.name = [](size_t i) { return "t" + std::to_string(i); };
        w.stopRequested = [] { return false; };
        return w;
    }
    std::vector<size_t> started;
};

}  // namespace

TEST_F(ParallelTablesTest, EachTablesLinesTogetherInTableOrder) {
    const size_t taken = runTablesInParallel(work(12, 4));
    EXPECT_EQ(taken, 12u);
    std::string expected;
    for (size_t i = 0; i < 12; ++i) expected += "begin " + std::to_string(i) + "\t\r\nend " + std::to_string(i) + "\t\r\n";
    EXPECT_EQ(readFile(dir_ / "sqlerror.log"), expected);
    EXPECT_EQ(started, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(ParallelTablesTest, EveryWorkerHasItsOwnAreasHandlerAndConnection) {
    ParallelTables w = work(8, 4);
    std::mutex m;
    std::set<std::thread::id> threads;
    std::atomic<int> opened{0}, closed{0};
    std::atomic<int> handled{0};  // errors the caller's handler saw, on any thread
    const ScopedErrorHandler caller([&handled](const ErrorRecord&) {
        ++handled;
        return ErrorAnswer::Break;
    });
    w.open = [&] {
        ++opened;
        return true;
    };
    w.close = [&] { ++closed; };
    w.run = goingOn([&](size_t i, TableFigures&) {
        {
            const std::lock_guard<std::mutex> lock(m);
            threads.insert(std::this_thread::get_id());
        }
        // The same alias on every worker: the areas are the thread's own.
        const std::string file = "dbf" + std::to_string(i);
        ASSERT_TRUE(DBCREATE(Value(file), Value(List{Value(List{Value("N"), Value("N"), Value(int64_t{5}), Value(int64_t{0})})}), "DBFCDX"));
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value(file), "OUT", false));
        EXPECT_EQ(SELECT("OUT"), 1);
        std::this_thread::sleep_for(5ms);
        DBCLOSEAREA();
        // The caller's handler answers the workers' errors as well.
        ErrorRecord rec;
        rec.subsystem = "TEST";
        EXPECT_THROW(raiseError(rec), ErrorBreak);
    });
    EXPECT_EQ(runTablesInParallel(w), 8u);
    EXPECT_EQ(opened.load(), 4);
    EXPECT_EQ(closed.load(), 4);
    EXPECT_EQ(threads.size(), 4u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(handled.load(), 8);
}

TEST_F(ParallelTablesTest, AStopLetsTheRunningTablesEndAndStartsNoOther) {
    ParallelTables w = work(10, 2);
    std::atomic<int> ended{0};
    w.run = goingOn([&](size_t, TableFigures&) {
        std::this_thread::sleep_for(100ms);
        ++ended;
    });
    w.stopRequested = [this] { return started.size() >= 2; };  // asked once both are running
    const size_t taken = runTablesInParallel(w);
    EXPECT_EQ(taken, 2u);  // the two running ones
    EXPECT_EQ(ended.load(), 2);
}

TEST_F(ParallelTablesTest, WorkersWithoutAConnectionTakeNoTable) {
    ParallelTables w = work(5, 3);
    std::atomic<int> tries{0};
    w.open = [&tries] { return ++tries == 2; };  // one of three connects
    EXPECT_EQ(runTablesInParallel(w), 5u);
    w.open = [] { return false; };
    started.clear();
    EXPECT_EQ(runTablesInParallel(w), 0u);
    EXPECT_TRUE(started.empty());
}

// A worker whose connection is lost ends; the tables after it are taken by
// the workers still connected, not passed over.
TEST_F(ParallelTablesTest, AWorkerThatLostItsConnectionLeavesTheRestToTheOthers) {
    ParallelTables w = work(8, 2);
    std::mutex m;
    std::map<std::thread::id, std::vector<size_t>> byWorker;
    w.run = [&](size_t i, TableFigures&) {
        const std::lock_guard<std::mutex> lock(m);
        byWorker[std::this_thread::get_id()].push_back(i);
        return i != 0;  // the worker of table 0 lost its connection there
    };
    EXPECT_EQ(runTablesInParallel(w), 8u);
    ASSERT_EQ(byWorker.size(), 2u);
    size_t tables = 0;
    for (const auto& [id, taken] : byWorker) {
        tables += taken.size();
        if (taken.front() == 0) EXPECT_EQ(taken, std::vector<size_t>{0});
    }
    EXPECT_EQ(tables, 8u);
}

TEST_F(ParallelTablesTest, AnEscapedErrorReachesTheCallerAfterTheWorkersEnd) {
    ParallelTables w = work(6, 3);
    std::atomic<int> running{0};
    std::atomic<bool> thrown{false};
    // Table 1 breaks once the three first tables run; the other two end a
    // moment after it.
    w.run = goingOn([&running, &thrown](size_t i, TableFigures&) {
        ++running;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        if (i == 1) {
            while (running.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
            thrown = true;
            throw std::runtime_error("table 1 broke");
        }
        while (!thrown.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(30ms);
        SR_LOGFILE("sqlerror.log", {Value("done " + std::to_string(i))}, false);
        --running;
    });
    EXPECT_THROW(runTablesInParallel(w), std::runtime_error);
    EXPECT_EQ(running.load(), 1);  // only the broken table did not finish; no worker still runs
    const std::string log = readFile(dir_ / "sqlerror.log");
    EXPECT_NE(log.find("done 0"), std::string::npos) << log;
    EXPECT_NE(log.find("done 2"), std::string::npos) << log;  // running beside it: ended, and logged
    EXPECT_EQ(log.find("done 3"), std::string::npos) << log;  // not begun after the error
}

TEST(TableFigures, TextOnlyOnceBegun) {
    TableFigures f;
    EXPECT_EQ(f.text(), "");
    f.begin(std::nullopt);
    f.rows(8192);
    EXPECT_EQ(f.text().rfind("8.192 linhas", 0), 0u) << f.text();
    TableFigures g;
    g.begin(10000);
    EXPECT_EQ(g.text().rfind("0 de ~10.000 linhas", 0), 0u) << g.text();
}
