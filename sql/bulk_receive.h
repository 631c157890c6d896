// Receiving a streamed result in bulk. While the rows of a large result pour
// in, waking the client for every few kilobytes that reach the socket costs
// more than reading them: each wait puts the process to sleep and wakes it
// again. In bulk mode a wait for data returns once a larger amount is there
// (or after a short while, whatever has come by then), so the client reads
// many packets per wake-up. Outside bulk mode, and whenever nothing at all
// arrives, a wait is the plain one.
//
// Every wait for reading a socket in bulk mode must go through waitForSocket:
// a plain wait would sleep until the larger amount came, which at the end of
// a result is never. A backend switches bulk mode on only where its client
// library waits through waitForSocket, or where it does the waiting itself.
#pragma once

#include <cstdint>

namespace pelorix::bulk_receive {

#ifdef _WIN32
using Socket = std::uintptr_t;
#else
using Socket = int;
#endif

// The amount a wait in bulk mode waits for, and how long at most before it
// takes whatever has arrived.
inline constexpr int kBulkBytes = 256 * 1024;
inline constexpr int kBulkWaitMs = 2;

// The client library's wait for a socket: > 0 ready, 0 timed out (errno
// ETIMEDOUT), < 0 error (errno set). timeoutMs < 0 waits without a limit.
// Outside Linux it is the plain wait, and bulk mode is never on. Data to
// read counts as activity for the calling thread's IdleWatch.
int waitForSocket(Socket fd, bool forReading, int timeoutMs);

// Switches bulk mode of the socket on or off; false when the system cannot
// (then the socket's waits stay plain).
bool setBulk(Socket fd, bool on);

}  // namespace pelorix::bulk_receive
