// "pelorix" without a subcommand hands over to the desktop program beside it.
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

    fs::path root_;
};

TEST_F(DesktopLaunch, StartsTheDesktopProgramBesideItInTheChosenFolder) {
    // A stand-in desktop program that tells where and how it was started.
    const fs::path stand_in = root_ / "bin" / "pelorix-desktop";
    std::ofstream(stand_in) << "#!/bin/sh\necho \"started in $(pwd) with $# arguments\"\nexit 7\n";
    fs::permissions(stand_in, fs::perms::owner_all);

    const Outcome plain = run({});
    EXPECT_EQ(plain.status, 7);
    EXPECT_EQ(plain.out, "started in " + (root_ / "work").string() + " with 0 arguments\n");

    const Outcome moved = run({"-C", "sub"});
    EXPECT_EQ(moved.status, 7);
    EXPECT_EQ(moved.out, "started in " + (root_ / "work" / "sub").string() + " with 0 arguments\n");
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
