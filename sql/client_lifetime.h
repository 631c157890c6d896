// The client libraries as parts of the process, in the two places where the
// program, not the library, must decide.
//
// Shutdown: some client libraries keep threads and exit handlers of their
// own and must be shut down once, after the program's connections are
// closed. A backend registers how when it loads its library; the program
// shuts them all down at its end, at one point of its own choosing, instead
// of leaving it to exit handlers that run in no defined order.
//
// Connects: no client library can abandon a connect part way (a server that
// never answers holds it until the connect timeout). While one is under way
// a signal handler can tell, and end the program there: nothing has been
// written yet.
#pragma once

namespace pelorix {

// Registers how a loaded client library is shut down.
void registerClientShutdown(void (*shutDown)());

// Shuts every registered library down, the last registered first, each
// once; a later call finds nothing left to do. For the end of the program,
// after every connection is closed: a library shut down is not used again.
void shutDownClientLibraries();

// Marks a connect as under way for its lifetime.
class ConnectUnderWay {
public:
    ConnectUnderWay() noexcept;
    ~ConnectUnderWay();
    ConnectUnderWay(const ConnectUnderWay&) = delete;
    ConnectUnderWay& operator=(const ConnectUnderWay&) = delete;
};

// True while a ConnectUnderWay exists (in any thread). Safe to call from a
// signal handler.
bool connectUnderWay() noexcept;

}  // namespace pelorix
