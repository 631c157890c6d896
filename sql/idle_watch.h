// The bound on a wait for a server that stops answering. A client library
// waits for its server without end: keepalive (socket_liveness.h) notices a
// server whose host has vanished, but not one that is there and sends
// nothing (a stopped or hung process, a stuck proxy). An IdleWatch runs
// beside the calls of one thread on one session: when nothing arrives for
// the idle limit, it asks the server to cancel the statement; when the
// statement has not ended (the watch is not gone) a grace period after that,
// it cuts the connection, so that the waiting call returns with an error
// whatever the server does. A caller reads nothing more of a cancelled
// statement (cancelledHere), so the grace is only for ending it.
//
// What counts as arriving: every row the caller fetches (noteActivity), and
// every wait for the socket that ends with data to read
// (bulk_receive::waitForSocket tells the watch of its thread).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace pelorix {

// What a watch may do to a session from another thread.
struct SessionInterrupts {
    // Asks the server to stop the session's running statement by a road of
    // its own (a cancel request, a second connection). It may itself wait on
    // the server, so it runs on a thread of its own that may outlive the
    // watch and the session: it holds everything it uses. Empty: none.
    std::function<void()> cancel;
    // Ends the session's connection at once, without waiting. Empty: none.
    std::function<void()> cut;
};

class IdleWatch {
public:
    // Watches the calling thread from now on: the cancel after `limit`
    // without activity, the cut `grace` after the cancel (a zero grace cuts
    // together with it). `onIdle` is called on the watch's thread when the
    // limit passes, before the cancel.
    IdleWatch(std::chrono::milliseconds limit, std::chrono::milliseconds grace, SessionInterrupts interrupts,
              std::function<void()> onIdle = {});
    // Stops watching; a cancel still on its way finishes on its own thread.
    ~IdleWatch();
    IdleWatch(const IdleWatch&) = delete;
    IdleWatch& operator=(const IdleWatch&) = delete;

    // Something arrived for the calling thread's watch (none: nothing happens).
    static void noteActivity() noexcept;
    // Whether the calling thread's watch has cancelled its statement: what
    // still arrives of it is not to be read on (the server may not honour the
    // cancel, as when it only waits for the client to ask for more).
    static bool cancelledHere() noexcept;

    // The limit passed: the statement was cancelled.
    bool cancelled() const;
    // The grace passed as well: the connection was cut.
    bool cutOff() const;

private:
    struct State;
    void run();
    static thread_local State* current_;  // the calling thread's watch

    std::shared_ptr<State> state_;
    State* previous_;  // the thread's watch before this one
    std::thread thread_;
};

}  // namespace pelorix
