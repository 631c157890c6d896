/*
 * Tests how locking a record behaves while another process holds it. A forked child takes the lock
 * and reports through a pipe, then the test calls the lock or save routine and reads from the
 * scripted windows which busy texts and questions appeared. The fixture opens a fresh settings
 * table and stands on record 1, the one the child locks, so the child must be started after SetUp.
 */
#include "app/record_locks.h"
#include "app/settings_table.h"
#include "app_test_support.h"
#include "scripted_windows.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pelorix;
using pelorix::testing::AppDirTest;
using pelorix::testing::ScriptedWindows;

namespace {

// Byte that stands for record 1 of the settings table (header 290 bytes).
constexpr off_t kRecordOneLockByte = 0x40000000 + 290;

// Another process holding a plain POSIX lock on the first record's byte, as
// other programs on this platform lock; it lets go after `holdMs`
// milliseconds, or when killed.
class OtherProcessLock {
public:
    // POSIX record locks belong to a process, so a second lock from the test's own process would
    // not conflict; hence the fork. The constructor returns only after the child has reported its
    // attempt.
    OtherProcessLock(const std::filesystem::path& table, int holdMs) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(table.c_str(), O_RDWR);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = kRecordOneLockByte;
            fl.l_len = 1;
            // F_SETLK does not wait: if the byte is already locked the child sends '0', and the
            // check in the parent fails.
            const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0) ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            // The lock lasts as long as the child does, so this sleep is the holding time.
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            ::_exit(0);
        }
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, '1');
        ::close(ready[0]);
        ::close(ready[1]);
    }
    // Waiting for the killed child ensures that its lock is gone when the destructor returns, so
    // code after the scope finds the record free.
    ~OtherProcessLock() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

// Pauses really sleep a little, so that a lock released by time can be seen.
class SleepingWindows : public ScriptedWindows {
public:
    // The requested length is ignored. Ten pauses of 50 ms last at least 500 ms, enough to outlive
    // the 300 ms lock in the retry test; a pause that only counts would use up the attempts at
    // once.
    void pause(int) override {
        ++pauses;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};

}  // namespace

class RecordLocks : public AppDirTest {
protected:
    void SetUp() override {
        AppDirTest::SetUp();
        Profile p;
        ASSERT_TRUE(openSettingsTable(w_, p));
        DBGOTOP();
    }
    SleepingWindows w_;
};

TEST_F(RecordLocks, ModeNFailsAtOnceWithoutBusyWindow) {
    // The 60 seconds only need to outlast the test; the destructor ends the child early.
    OtherProcessLock other(dir_ / "PELORIX.DBF", 60000);
    EXPECT_FALSE(TRAVAREG(w_, "N"));
    EXPECT_TRUE(w_.busyTexts.empty());
    EXPECT_FALSE(w_.inputBlocked);
}

TEST_F(RecordLocks, ModeSRetriesUntilTheOtherProcessLetsGo) {
    OtherProcessLock other(dir_ / "PELORIX.DBF", 300);
    EXPECT_TRUE(TRAVAREG(w_, "S"));
    EXPECT_FALSE(w_.inputBlocked);
    ASSERT_FALSE(w_.busyTexts.empty());
    EXPECT_EQ(w_.busyTexts[0], "Aguarde... Tentativa de acesso.:          0 De.: 10");
    EXPECT_TRUE(w_.questions.empty());
    LIBERAREG();
}

TEST_F(RecordLocks, ModeSAsksAfterAFullSeriesInsteadOfBlockingForever) {
    OtherProcessLock other(dir_ / "PELORIX.DBF", 60000);
    w_.answers = {true, false};  // one more series, then give up
    EXPECT_FALSE(TRAVAREG(w_, "S"));
    ASSERT_EQ(w_.questions.size(), 2u);
    EXPECT_EQ(w_.questions[0], "Não Foi possivel Travar o Registro, Deseja Tentar Novamente ?");
    EXPECT_EQ(w_.busyTexts.size(), 22u);  // two series of eleven attempts, counters 0 to 10
    EXPECT_EQ(w_.busyTexts[10], "Aguarde... Tentativa de acesso.:         10 De.: 10");
    // Answering yes starts a new series with the counter back at 0.
    EXPECT_EQ(w_.busyTexts[11], "Aguarde... Tentativa de acesso.:          0 De.: 10");
    EXPECT_FALSE(w_.inputBlocked);
}

TEST_F(RecordLocks, SavingWaitsForTheRecordLock) {
    Profile p;
    p.VTIPO_SQL = "MYSQL";
    p.VHOST = "h";
    p.VDATABASE = "d";
    p.VUSUARIO = "u";
    p.VSENHA = "s";
    ::setenv("PELORIX_PASSWORD", "s", 1);
    {
        OtherProcessLock other(dir_ / "PELORIX.DBF", 60000);
        // One "no" ends the save after its first series of attempts.
        w_.answers = {false};
        EXPECT_EQ(saveProfile(w_, p), SaveOutcome::NotLocked);
    }
    DBGOTOP();
    // The record still has the kind a new table starts with, so the refused save did not write
    // MYSQL.
    EXPECT_EQ(trimRight(FIELDGETNAME("TIPO_SQL").text()), "FIREBIRD");
}
