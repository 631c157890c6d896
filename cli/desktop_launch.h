// Starting the desktop program from the command line.
#pragma once

namespace pelorix {

// Replaces this process by the desktop program "pelorix-desktop" found beside
// this executable, in the current directory. Returns only when it cannot be
// started, after saying why on standard error; the result is the exit status.
int startDesktopProgram();

}  // namespace pelorix
