// The one platform seam for the health of a session's TCP connection. A
// server that vanishes (its host gone, the network cut) sends nothing more,
// not even a reset: without probes the client would wait for it without end.
// Keepalive probes and a user timeout make the system end such a connection
// after about a minute, and the client's wait then returns with an error.
//
// A client library that names its socket gets these settings on it; one that
// keeps its socket to itself (fbclient) is found through openTcpSockets:
// what opened while it connected is its.
#pragma once

#include "sql/bulk_receive.h"

#include <vector>

namespace pelorix::socket_liveness {

using Socket = bulk_receive::Socket;

// An idle connection is probed after kIdleSeconds, then every
// kIntervalSeconds; kProbes unanswered probes end it. Data sent and not
// acknowledged for kUserTimeoutMs ends it as well.
inline constexpr int kIdleSeconds = 30;
inline constexpr int kIntervalSeconds = 10;
inline constexpr int kProbes = 3;
inline constexpr int kUserTimeoutMs = 60000;

// Switches keepalive probing and the user timeout on for a TCP socket; false
// when the system refused a setting (or has none of them).
bool keepAlive(Socket fd);

// Shuts the connection down in both directions at once, from any thread:
// every wait of the client on it returns, and the client sees the end of the
// connection. The socket itself stays open until its client closes it.
void cut(Socket fd);

// The TCP sockets this process holds now, each with the system's identity
// of its connection (the same socket keeps it while open). Empty where the
// system cannot tell.
struct OpenSocket {
    Socket fd;
    unsigned long long identity;
};
std::vector<OpenSocket> openTcpSockets();

// The sockets of `now` that were not in `before`.
std::vector<Socket> socketsOpenedSince(const std::vector<OpenSocket>& before, const std::vector<OpenSocket>& now);

}  // namespace pelorix::socket_liveness
