// Tables exported side by side: up to `jobs` worker threads, each with its
// own connection (session and transaction), take the tables in order, one
// at a time, while the calling thread shows their rows, asks about a stop
// and writes each table's log lines out in table order.
//
// Why threads and not worker processes: the table layer's work areas, the
// connection slots, the error handler and the routine chain are kept per
// thread (thread_local), as xBase runtimes give each thread its own work
// areas and current connection, so a worker thread is a complete export
// context of its own with nothing to hand over: the profile, the catalog and
// the outcomes stay plain objects of one process. The only shared files,
// the logs, are written through a LogHold per table (sql/log_file.h), which
// the calling thread alone writes out, in table order. Worker processes
// would need the password, the options and every outcome passed across a
// pipe, their own stop handling, and could not fork safely from a process
// whose client libraries already run threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelorix {

inline constexpr int kMaxJobs = 64;

// The figures of one table while a worker writes it, read by the calling thread.
class TableFigures {
public:
    // The table begins, with the server's estimate of its rows (none: no estimate).
    void begin(std::optional<uint64_t> estimate);
    void rows(uint64_t written) { rows_.store(written, std::memory_order_relaxed); }
    // "rows de ~estimate linhas, ..." as rowProgressText gives it; empty before begin.
    std::string text() const;

private:
    std::atomic<bool> begun_{false};
    std::atomic<uint64_t> rows_{0};
    std::atomic<uint64_t> estimate_{0};  // 0: none
    std::atomic<std::chrono::steady_clock::rep> start_{0};
};

struct ParallelTables {
    size_t count = 0;  // the tables, in table order
    int jobs = 2;
    // On a worker's thread, before its first table: makes its connection
    // (the thread's active one); false when none could be made, and the
    // worker takes no table.
    std::function<bool()> open;
    // On a worker's thread after its last table: ends its connection.
    std::function<void()> close;
    // On a worker's thread: exports table i, telling its rows to `figures`;
    // false when the worker's connection is lost: it takes no other table,
    // which the workers still connected take.
    std::function<bool(size_t i, TableFigures& figures)> run;
    // On the calling thread: table i was taken by a worker.
    std::function<void(size_t i)> started;
    // On the calling thread, at most every kProgressInterval: the running
    // tables' names and figures, for the busy line.
    std::function<void(const std::string& text)> progress;
    // The name of table i in the progress text.
    std::function<std::string(size_t i)> name;
    // On the calling thread, between looks at the workers: true when the
    // user asked to stop (and confirmed it); the running tables end, no other begins.
    std::function<bool()> stopRequested;
};

// Runs the tables and returns how many were taken: tables 0 up to that
// number ran (each one's log lines written out together, in table order),
// the others did not, because of a stop or because no worker had a
// connection. An error that escaped a table's export is raised again here,
// after every worker has ended.
size_t runTablesInParallel(const ParallelTables& work);

}  // namespace pelorix
