// Receiving a streamed result in bulk. While the rows of a large result pour
// in, waking the client for every few kilobytes that reach the socket costs
// more than reading them: each wait puts the process to sleep and wakes it
// again. In bulk mode a wait for data returns once a larger amount is there
// (or after a short while, whatever has come by then), so the client reads
// many packets per wake-up. Outside bulk mode, and whenever nothing at all
// arrives, a wait is the plain one.
//
// The client library calls waitForSocket instead of its own wait once it is
// installed (MARIADB_OPT_IO_WAIT); bulk mode must never be switched on for a
// socket whose waits do not go through it: a plain wait would then sleep
// until the larger amount came, which at the end of a result is never.
#pragma once

#include <mysql.h>

namespace pelorix::bulk_receive {

// The amount a wait in bulk mode waits for, and how long at most before it
// takes whatever has arrived.
inline constexpr int kBulkBytes = 256 * 1024;
inline constexpr int kBulkWaitMs = 2;

// The client library's wait for a socket: > 0 ready, 0 timed out, < 0
// error (errno set). timeoutMs < 0 waits without a limit.
int waitForSocket(my_socket fd, my_bool forReading, int timeoutMs);

// Switches bulk mode of the socket on or off; false when the system cannot
// (then the socket's waits stay plain).
bool setBulk(my_socket fd, bool on);

}  // namespace pelorix::bulk_receive
