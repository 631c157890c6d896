#include "app/parallel_tables.h"

#include "app/row_progress.h"
#include "base/error.h"
#include "sql/log_file.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pelorix {

using Clock = std::chrono::steady_clock;

void TableFigures::begin(std::optional<uint64_t> estimate) {
    estimate_.store(estimate.value_or(0));
    start_.store(Clock::now().time_since_epoch().count());
    begun_.store(true, std::memory_order_release);
}

std::string TableFigures::text() const {
    if (!begun_.load(std::memory_order_acquire)) return {};
    const uint64_t estimate = estimate_.load();
    const Clock::time_point start{Clock::duration(start_.load())};
    return rowProgressText(rows_.load(std::memory_order_relaxed),
                           estimate > 0 ? std::optional<uint64_t>(estimate) : std::nullopt, Clock::now() - start);
}

namespace {

enum class TableState { Waiting, Running, Done };

// What the workers and the calling thread share; every member but the
// figures and the holds is guarded by `m`.
struct Shared {
    explicit Shared(size_t count) : state(count, TableState::Waiting), figures(count), holds(count) {}
    std::mutex m;
    std::condition_variable changed;
    std::vector<TableState> state;
    size_t next = 0;       // the next table a worker takes
    bool stop = false;     // no table begins any more
    int workersLeft = 0;
    std::exception_ptr escaped;  // the first error that escaped a table
    std::vector<TableFigures> figures;
    std::vector<LogHold> holds;
};

// The worker thread's table, or nullopt when there is none left to take.
std::optional<size_t> takeTable(Shared& s) {
    const std::lock_guard<std::mutex> lock(s.m);
    if (s.stop || s.next >= s.state.size()) return std::nullopt;
    const size_t i = s.next++;
    s.state[i] = TableState::Running;
    s.changed.notify_all();
    return i;
}

void finishTable(Shared& s, size_t i, std::exception_ptr escaped) {
    const std::lock_guard<std::mutex> lock(s.m);
    s.state[i] = TableState::Done;
    if (escaped && !s.escaped) s.escaped = escaped;
    if (escaped) s.stop = true;  // the run ends with the error, as a run of one table after another does
    s.changed.notify_all();
}

// Keeps the first error that escaped; the run then ends with it.
void noteEscaped(Shared& s, std::exception_ptr escaped) {
    const std::lock_guard<std::mutex> lock(s.m);
    if (!s.escaped) s.escaped = escaped;
    s.stop = true;
}

void workOnTables(const ParallelTables& work, Shared& s) {
    bool goOn = true;
    while (goOn) {
        const std::optional<size_t> i = takeTable(s);
        if (!i) break;
        std::exception_ptr escaped;
        {
            const LogHold::Use held(&s.holds[*i]);
            try {
                goOn = work.run(*i, s.figures[*i]);
            } catch (...) {
                escaped = std::current_exception();
            }
        }
        finishTable(s, *i, escaped);
    }
}

// A worker thread: nothing may escape it (that would end the program
// without a word), so an error of its connection is handed on as well.
void worker(const ParallelTables& work, Shared& s, const ErrorHandler& handler) {
    setErrorHandler(handler);
    RoutineScope scope("EXPORTA_SQL");
    try {
        if (work.open()) {
            workOnTables(work, s);
            work.close();
        }
    } catch (...) {
        noteEscaped(s, std::current_exception());
    }
    const std::lock_guard<std::mutex> lock(s.m);
    --s.workersLeft;
    s.changed.notify_all();
}

// The running tables' names and figures, in table order.
std::string runningText(const ParallelTables& work, Shared& s, const std::vector<TableState>& state) {
    std::string text;
    for (size_t i = 0; i < state.size(); ++i) {
        if (state[i] != TableState::Running) continue;
        const std::string figures = s.figures[i].text();
        text += (text.empty() ? "" : "; ") + work.name(i) + (figures.empty() ? "" : " " + figures);
    }
    return text;
}

}  // namespace

size_t runTablesInParallel(const ParallelTables& work) {
    Shared s(work.count);
    const int jobs = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(work.jobs, 1)), work.count));
    s.workersLeft = jobs;
    const ErrorHandler handler = installedErrorHandler();
    std::vector<std::thread> threads;
    for (int k = 0; k < jobs; ++k) threads.emplace_back([&] { worker(work, s, handler); });

    size_t written = 0, announced = 0;
    Clock::time_point shown = Clock::now();
    std::unique_lock<std::mutex> lock(s.m);
    for (;;) {
        s.changed.wait_for(lock, std::chrono::milliseconds(50));
        const std::vector<TableState> state = s.state;
        const bool over = s.workersLeft == 0;
        const bool stopping = s.stop;
        lock.unlock();
        // The holds are written out in table order: a table's lines wait
        // for those of the tables before it.
        for (; written < state.size() && state[written] == TableState::Done; ++written) s.holds[written].writeOut();
        for (; announced < state.size() && state[announced] != TableState::Waiting; ++announced) work.started(announced);
        if (const Clock::time_point now = Clock::now(); !over && now - shown >= kProgressInterval) {
            shown = now;
            if (const std::string text = runningText(work, s, state); !text.empty()) work.progress(text);
        }
        const bool stop = !over && !stopping && work.stopRequested();
        lock.lock();
        if (stop) s.stop = true;
        if (over) break;
    }
    const size_t taken = s.next;
    const std::exception_ptr escaped = s.escaped;
    lock.unlock();
    for (std::thread& t : threads) t.join();
    for (; written < taken; ++written) s.holds[written].writeOut();
    if (escaped) std::rethrow_exception(escaped);
    return taken;
}

}  // namespace pelorix
