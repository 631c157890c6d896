// Starting the desktop program from the command line.
#pragma once

namespace pelorix {

// Replaces this process by the desktop program "pelorix-desktop", in the
// current directory: the one beside this executable (a build tree), else the
// one in the installed layout (../libexec/pelorix from an installed
// pelorix's folder). Returns only when it cannot be
// started, after saying why on standard error; the result is the exit status.
int startDesktopProgram();

}  // namespace pelorix
