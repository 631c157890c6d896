// The client libraries of the servers are loaded by the real binary
// only when a connection to such a server is attempted; one that cannot be
// loaded fails that attempt with the system's reason in the backend's log,
// and the Debian package to install.
#include "run_pelorix.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace pelorix::clitest;

namespace {

class ClientLibraries : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelorix-clientlib-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        ASSERT_TRUE(fs::exists(pelorixBinary())) << pelorixBinary();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// Whether the process is blocked reading its standard input: system call 0
// (read) on descriptor 0.
bool readingStdin(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, fd;
    return static_cast<bool>(in >> number >> fd) && number == "0" && fd == "0x0";
}

TEST_F(ClientLibraries, ARunThatConnectsToNoServerMapsNoClient) {
    // "profile set --password-stdin" opens the settings table, then waits on
    // its standard input: the process is looked at while it waits.
    int toChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    const std::string exe = pelorixBinary();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(toChild[1]);
        if (::dup2(toChild[0], 0) < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(126);
        ::execl(exe.c_str(), exe.c_str(), "-q", "profile", "set", "--kind", "MYSQL", "--host", "127.0.0.1",
                "--database", "dbfxt_none", "--user", "nobody", "--password-stdin", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    ::close(toChild[0]);
    bool waiting = false;
    for (int i = 0; i < 200 && !(waiting = readingStdin(pid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::stringstream maps;
    maps << std::ifstream("/proc/" + std::to_string(pid) + "/maps").rdbuf();
    const std::string password = "pw\n";
    EXPECT_EQ(::write(toChild[1], password.data(), password.size()), static_cast<ssize_t>(password.size()));
    ::close(toChild[1]);
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);

    ASSERT_TRUE(waiting) << "pelorix never waited for the password";
    // Saved (without a credential store the password is not kept: 2).
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) <= 2) << st;
    // The map is the binary's own, with its C++ runtime in it...
    EXPECT_NE(maps.str().find(fs::canonical(exe).string()), std::string::npos) << maps.str();
    EXPECT_NE(maps.str().find("libstdc++"), std::string::npos) << maps.str();
    // ...and without either client library.
    EXPECT_EQ(maps.str().find("libpq"), std::string::npos) << maps.str();
    EXPECT_EQ(maps.str().find("libfbclient"), std::string::npos) << maps.str();
    // Saving a MySQL profile connects to nothing: its client is not there either.
    EXPECT_EQ(maps.str().find("libmariadb"), std::string::npos) << maps.str();
}

TEST_F(ClientLibraries, AClientThatCannotBeLoadedFailsTheConnectionWithTheSystemsReason) {
    // Files by the clients' names that are no libraries, found first.
    const fs::path broken = dir_ / "broken";
    fs::create_directories(broken);
    std::ofstream(broken / "libpq.so.5").flush();
    std::ofstream(broken / "libfbclient.so.2").flush();
    std::ofstream(broken / "libmariadb.so.3").flush();

    struct Case {
        std::vector<std::string> profile;
        std::string log, reason, package;
    };
    const std::vector<Case> cases = {
        {{"--kind", "POSTGRESQL", "--host", "127.0.0.1", "--port", "1", "--database", "dbfxt_none"},
         "sqlerror.log",
         "libpq.so.5: file too short",
         "libpq5"},
        {{"--kind", "FIREBIRD", "--host", "127.0.0.1/1", "--database", "/tmp/dbfxt_none.fdb"},
         "fb.log",
         "libfbclient.so.2: file too short",
         "libfbclient2"},
        {{"--kind", "MYSQL", "--host", "127.0.0.1", "--port", "1", "--database", "dbfxt_none"},
         "sqlerror.log",
         "libmariadb.so.3: file too short",
         "libmariadb3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile[1]);
        std::vector<std::string> set = {"-q", "profile", "set", "--user", "nobody", "--password-stdin"};
        set.insert(set.end(), c.profile.begin(), c.profile.end());
        ASSERT_LE(runPelorix(dir_, set, "pw\n").status, 2);
        fs::remove(dir_ / c.log);

        ::setenv("LD_LIBRARY_PATH", broken.c_str(), 1);
        const Outcome r = runPelorix(dir_, {"test"});
        ::unsetenv("LD_LIBRARY_PATH");
        EXPECT_GT(r.status, 0) << r.out << r.err;  // a failure, reported; not a crash (-1)
        const std::string log = slurp(dir_ / c.log);
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.log << ":\n" << log << r.out << r.err;
        // ...followed by the Debian package that brings the library.
        const std::string hint = "; install the Debian package " + c.package;
        EXPECT_NE(log.find(c.reason + hint), std::string::npos) << c.log << ":\n" << log;
    }
}

}  // namespace
