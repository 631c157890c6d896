// Writes of several pieces in one call.
#include "memo_test_support.h"
#include "table/os_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace pelorix::memotest {
namespace {

class OsFileTest : public MemoDirTest {};

// More pieces than one system call takes, of every small size, land one
// after the other from the given offset, as one write of their bytes would.
TEST_F(OsFileTest, PiecesLandOneAfterTheOther) {
    std::vector<std::string> texts;
    std::string joined;
    for (size_t i = 0; i < 2500; ++i) {
        texts.push_back(std::string(i % 7, static_cast<char>('a' + i % 26)));
        joined += texts.back();
    }
    std::vector<os::SysCalls::Piece> pieces;
    for (const std::string& t : texts) pieces.push_back({t.data(), t.size()});
    int err = 0;
    os::File f = os::File::create(path("pieces.bin"), os::Share::Exclusive, err);
    ASSERT_TRUE(f.valid()) << err;
    ASSERT_EQ(f.writeAt("0123456789", 10, 0), 10);
    EXPECT_EQ(f.writePiecesAt(pieces.data(), pieces.size(), 3), static_cast<long long>(joined.size()));
    EXPECT_EQ(f.writePiecesAt(pieces.data(), 0, 3), 0);
    EXPECT_EQ(readFile(path("pieces.bin")), "012" + joined);
}

// A replacement of the system calls that only knows pwrite sees each piece.
class CountingWrites : public os::SysCalls {
public:
    long long pwrite(int fd, const void* buf, size_t n, uint64_t off) override {
        ++calls;
        if (calls == failAt) return SysCalls::pwrite(fd, buf, n / 2, off);
        return SysCalls::pwrite(fd, buf, n, off);
    }
    int calls = 0;
    int failAt = 0;
};

TEST_F(OsFileTest, PiecesGoThroughAReplacedPwriteAndStopAtAShortOne) {
    const std::string a = "first", b = "second", c = "third";
    const os::SysCalls::Piece pieces[] = {{a.data(), a.size()}, {b.data(), b.size()}, {c.data(), c.size()}};
    CountingWrites calls;
    calls.failAt = 2;
    os::SysCalls* previous = os::setSysCalls(&calls);
    int err = 0;
    os::File f = os::File::create(path("short.bin"), os::Share::Exclusive, err);
    ASSERT_TRUE(f.valid()) << err;
    EXPECT_EQ(f.writePiecesAt(pieces, 3, 0), static_cast<long long>(a.size() + b.size() / 2));
    EXPECT_EQ(calls.calls, 2);
    EXPECT_NE(f.lastError(), 0);
    os::setSysCalls(previous);
    EXPECT_EQ(readFile(path("short.bin")), a + b.substr(0, b.size() / 2));
}

// System calls whose fsync can be slowed or made to fail, and that note
// whether a descriptor was closed while its sync still ran. Called from the
// background thread too, hence the atomics.
class SyncWatch : public os::SysCalls {
public:
    int fsync(int fd) override {
        syncing.store(true);
        started.store(true);
        std::this_thread::sleep_for(delay);
        const bool fail = ++calls <= failFirst;
        const int r = fail ? -1 : SysCalls::fsync(fd);
        syncing.store(false);
        if (fail) errno = EIO;
        return r;
    }
    int close(int fd) override {
        if (syncing.load()) closedDuringSync.store(true);
        return SysCalls::close(fd);
    }
    std::atomic<int> calls{0};
    std::atomic<bool> syncing{false}, started{false}, closedDuringSync{false};
    int failFirst = 0;
    std::chrono::milliseconds delay{0};
};

class BackgroundSyncTest : public OsFileTest {
protected:
    void SetUp() override {
        OsFileTest::SetUp();
        previous_ = os::setSysCalls(&calls_);
    }
    void TearDown() override {
        os::setSysCalls(previous_);
        OsFileTest::TearDown();
    }
    os::File create(const std::string& leaf) {
        int err = 0;
        os::File f = os::File::create(path(leaf), os::Share::Exclusive, err);
        EXPECT_TRUE(f.valid()) << err;
        EXPECT_EQ(f.writeAt("data", 4, 0), 4);
        return f;
    }
    SyncWatch calls_;
    os::SysCalls* previous_ = nullptr;
};

// Below the amount nothing syncs early; past it one sync runs in the
// background, and the closing sync is still made.
TEST_F(BackgroundSyncTest, StartsAfterTheAmountWrittenBack) {
    os::File f = create("a.bin");
    f.startWriteBack(0, os::File::kBackgroundSyncBytes - 1);
    EXPECT_TRUE(f.sync());
    EXPECT_EQ(calls_.calls.load(), 1);
    f.startWriteBack(0, 1);  // a sync counts from zero again
    EXPECT_TRUE(f.sync());
    EXPECT_EQ(calls_.calls.load(), 2);
    f.startWriteBack(0, os::File::kBackgroundSyncBytes / 2);
    f.startWriteBack(0, os::File::kBackgroundSyncBytes / 2);  // the amount reached
    EXPECT_TRUE(f.sync());
    EXPECT_EQ(calls_.calls.load(), 4);
}

// A background sync that failed fails the next sync, once, with its error.
TEST_F(BackgroundSyncTest, AFailureIsReportedByTheNextSync) {
    calls_.failFirst = 1;
    os::File f = create("b.bin");
    f.startWriteBack(0, os::File::kBackgroundSyncBytes);
    EXPECT_FALSE(f.sync());
    EXPECT_EQ(f.lastError(), EIO);
    EXPECT_TRUE(f.sync());
}

// Closing waits for a background sync that still runs: its descriptor is
// not closed (and perhaps handed out again) under it.
TEST_F(BackgroundSyncTest, CloseWaitsForARunningSync) {
    calls_.delay = std::chrono::milliseconds(200);
    {
        os::File f = create("c.bin");
        f.startWriteBack(0, os::File::kBackgroundSyncBytes);
        os::File moved = std::move(f);  // the sync goes with the file
        // The background thread may be slow to start on a busy machine:
        // the file is closed once its sync runs.
        for (int k = 0; k < 1000 && !calls_.started.load(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(calls_.started.load());
    }
    EXPECT_EQ(calls_.calls.load(), 1);
    EXPECT_FALSE(calls_.closedDuringSync.load());
}

}  // namespace
}  // namespace pelorix::memotest
