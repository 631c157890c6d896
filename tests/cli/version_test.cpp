// pelorix --version: the build's version, and for each server kind whether
// its client library loads here, naming the package when it does not. The
// kinds come in the build's order of its backends (their folders' names).
#include "run_pelorix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace pelorix::clitest;

namespace {

TEST(Version, PrintsTheBuildsVersionAndTheClientLibrariesItFinds) {
    const fs::path dir = fs::temp_directory_path();
    const Outcome r = runPelorix(dir, {"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              std::string("pelorix ") + PELORIX_VERSION + "\n" +
                  "Firebird: libfbclient.so.2 found\n"
                  "MySQL/MariaDB: libmariadb.so.3 found\n"
                  "PostgreSQL: libpq.so.5 found\n");
}

TEST(Version, NamesThePackageOfAClientLibraryThatDoesNotLoad) {
    // A file by the PostgreSQL client's name that is no library, found first.
    const fs::path broken = fs::temp_directory_path() / ("plx-version-" + std::to_string(::getpid()));
    fs::create_directories(broken);
    std::ofstream(broken / "libpq.so.5").flush();
    ::setenv("LD_LIBRARY_PATH", broken.c_str(), 1);
    const Outcome r = runPelorix(broken, {"--version"});
    ::unsetenv("LD_LIBRARY_PATH");
    fs::remove_all(broken);

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nPostgreSQL: libpq.so.5 not found; install the Debian package libpq5\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nMySQL/MariaDB: libmariadb.so.3 found\n"), std::string::npos) << r.out;
}

}  // namespace
