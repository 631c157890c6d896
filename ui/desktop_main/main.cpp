// pelorix-desktop: the desktop program. The command line starts it when
// "pelorix" is run without a subcommand, so that exports from scripts never
// load the window toolkit.
#include "app/error_report.h"
#include "ui/desktop.h"

#include <filesystem>

int main(int argc, char** argv) {
    pelorix::installApplicationErrorHandler(std::filesystem::current_path());
    return pelorix::runDesktop(argc, argv);
}
