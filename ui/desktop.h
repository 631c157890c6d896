// The desktop program: start-up, then the main window until it is left.
#pragma once

namespace pelorix {

// Runs the desktop program in the current directory; returns the exit status.
int runDesktop(int& argc, char** argv);

}  // namespace pelorix
