#include "sql/client_lifetime.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace pelorix {

namespace {

struct Shutdowns {
    std::mutex lock;
    std::vector<void (*)()> pending;  // in the order registered
};

Shutdowns& shutdowns() {
    static Shutdowns s;
    return s;
}

// A counter, not a flag: a guard may exist in more than one thread.
std::atomic<int> connectsUnderWay{0};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

}  // namespace

void registerClientShutdown(void (*shutDown)()) {
    Shutdowns& s = shutdowns();
    const std::lock_guard<std::mutex> hold(s.lock);
    s.pending.push_back(shutDown);
}

void shutDownClientLibraries() {
    std::vector<void (*)()> due;
    {
        Shutdowns& s = shutdowns();
        const std::lock_guard<std::mutex> hold(s.lock);
        due.swap(s.pending);
    }
    for (auto it = due.rbegin(); it != due.rend(); ++it) (*it)();
}

ConnectUnderWay::ConnectUnderWay() noexcept { connectsUnderWay.fetch_add(1); }

ConnectUnderWay::~ConnectUnderWay() { connectsUnderWay.fetch_sub(1); }

bool connectUnderWay() noexcept { return connectsUnderWay.load() > 0; }

}  // namespace pelorix
