// "pelorix" without a subcommand hands over to the desktop program beside it
// (a build tree) or in the installed layout's folder, ../libexec/pelorix.
#include "run_pelorix.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace pelorix::clitest;

namespace {

class DesktopLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("plx-desktop-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "work" / "sub");
        // A copy of the command line in a folder of its own, so that what
        // stands beside it is up to the test.
        fs::copy_file(pelorixBinary(), root_ / "bin" / "pelorix");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Runs the copy in the folder "work"; what it leaves there besides the
    // captured streams tells whether it touched the folder.
    Outcome run(const std::vector<std::string>& args) {
        return runProgram((root_ / "bin" / "pelorix").string(), root_ / "work", args);
    }

    // A stand-in desktop program at `where` (below the root) that tells
    // which it is, where and how it was started.
    void placeStandIn(const fs::path& where) {
        const fs::path p = root_ / where;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\necho \"" << where.string()
                         << " started in $(pwd) with $# arguments\"\nexit 7\n";
        fs::permissions(p, fs::perms::owner_all);
    }

    fs::path root_;
};

TEST_F(DesktopLaunch, StartsTheDesktopProgramBesideItInTheChosenFolder) {
    placeStandIn("bin/pelorix-desktop");

    const Outcome plain = run({});
    EXPECT_EQ(plain.status, 7);
    EXPECT_EQ(plain.out, "bin/pelorix-desktop started in " + (root_ / "work").string() + " with 0 arguments\n");

    const Outcome moved = run({"-C", "sub"});
    EXPECT_EQ(moved.status, 7);
    EXPECT_EQ(moved.out, "bin/pelorix-desktop started in " + (root_ / "work" / "sub").string() + " with 0 arguments\n");
}

TEST_F(DesktopLaunch, StartsTheInstalledDesktopProgramWhenNoneIsBesideIt) {
    // The installed layout: bin/pelorix, libexec/pelorix/pelorix-desktop.
    placeStandIn("libexec/pelorix/pelorix-desktop");
    const Outcome installed = run({"-C", "sub"});
    EXPECT_EQ(installed.status, 7) << installed.err;
    EXPECT_EQ(installed.out, "libexec/pelorix/pelorix-desktop started in " + (root_ / "work" / "sub").string() +
                                 " with 0 arguments\n");

    // One beside it (a build tree) goes first.
    placeStandIn("bin/pelorix-desktop");
    const Outcome beside = run({});
    EXPECT_EQ(beside.status, 7) << beside.err;
    EXPECT_EQ(beside.out, "bin/pelorix-desktop started in " + (root_ / "work").string() + " with 0 arguments\n");
}

TEST_F(DesktopLaunch, WithoutTheDesktopProgramSaysSoAndTouchesNothing) {
    const Outcome r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("desktop program is not installed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("pelorix-desktop"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root_ / "work" / "dbf"));
    EXPECT_FALSE(fs::exists(root_ / "work" / "PELORIX.DBF"));
}

}  // namespace
