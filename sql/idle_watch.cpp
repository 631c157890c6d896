#include "sql/idle_watch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace pelorix {

using std::chrono::milliseconds;

struct IdleWatch::State {
    milliseconds limit;
    milliseconds grace;
    SessionInterrupts interrupts;
    std::function<void()> onIdle;
    std::atomic<uint64_t> activity{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> cut{false};
    std::mutex m;
    std::condition_variable wake;
    bool stop = false;  // under m
};

thread_local IdleWatch::State* IdleWatch::current_ = nullptr;

IdleWatch::IdleWatch(milliseconds limit, milliseconds grace, SessionInterrupts interrupts,
                     std::function<void()> onIdle)
    : state_(std::make_shared<State>()), previous_(current_) {
    state_->limit = limit;
    state_->grace = grace;
    state_->interrupts = std::move(interrupts);
    state_->onIdle = std::move(onIdle);
    current_ = state_.get();
    thread_ = std::thread([this] { run(); });
}

IdleWatch::~IdleWatch() {
    {
        std::lock_guard<std::mutex> lock(state_->m);
        state_->stop = true;
    }
    state_->wake.notify_all();
    // The watch's thread only signals, logs and starts the cancel's own
    // thread, so it ends at once.
    thread_.join();
    current_ = previous_;
}

// Called for every row: only the watched thread writes the count, so a plain
// store of the next value does, without a locked read-modify-write.
void IdleWatch::noteActivity() noexcept {
    if (State* s = current_)
        s->activity.store(s->activity.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool IdleWatch::cancelledHere() noexcept {
    const State* s = current_;
    return s != nullptr && s->cancelled.load(std::memory_order_relaxed);
}

bool IdleWatch::cancelled() const { return state_->cancelled.load(); }

bool IdleWatch::cutOff() const { return state_->cut.load(); }

void IdleWatch::run() {
    State& s = *state_;
    // The activity is looked at some twenty times per period: the limit is
    // kept to within a twentieth.
    const milliseconds tick = std::clamp(std::min(s.limit, s.grace > milliseconds(0) ? s.grace : s.limit) / 20,
                                         milliseconds(10), milliseconds(500));
    uint64_t seen = s.activity.load();
    auto quietSince = std::chrono::steady_clock::now();
    auto cancelledAt = quietSince;
    std::unique_lock<std::mutex> lock(s.m);
    while (!s.wake.wait_for(lock, tick, [&] { return s.stop; })) {
        const auto t = std::chrono::steady_clock::now();
        if (!s.cancelled) {
            if (const uint64_t now = s.activity.load(); now != seen) {
                seen = now;
                quietSince = t;
                continue;
            }
            if (t - quietSince < s.limit) continue;
            s.cancelled = true;
            cancelledAt = t;
            if (s.onIdle) s.onIdle();
            if (s.interrupts.cancel) std::thread(s.interrupts.cancel).detach();
        }
        // Once cancelled, the statement has the grace period to end, however
        // much of it still arrives: a server may not honour the cancel.
        if (t - cancelledAt >= s.grace) {
            s.cut = true;
            if (s.interrupts.cut) s.interrupts.cut();
            return;
        }
    }
}

}  // namespace pelorix
