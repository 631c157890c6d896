// Writes of several pieces in one call.
#include "memo_test_support.h"
#include "table/os_file.h"

#include <string>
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

}  // namespace
}  // namespace pelorix::memotest
