// Failing system calls through os::setSysCalls: short writes and reads become
// "Write error" / "Read error" records naming the table file.
#include "table/os_file.h"
#include "table_test_support.h"

#include <cerrno>

namespace pelorix::tabletest {
namespace {

// One write fails short once `failWritesAfter` further writes succeeded, one
// read fails once `failReadsAfter` reads succeeded (-1: never).
class FaultyCalls : public os::SysCalls {
public:
    int failWritesAfter = -1;
    int failReadsAfter = -1;
    uint64_t minOffset = 0;  // only writes/reads at or above this offset count
    long long pwrite(int fd, const void* buf, size_t n, uint64_t off) override {
        if (failWritesAfter >= 0 && off >= minOffset) {
            if (failWritesAfter == 0) {
                failWritesAfter = -1;  // one failure
                errno = ENOSPC;
                return n > 1 ? static_cast<long long>(os::SysCalls::pwrite(fd, buf, n / 2, off)) : -1;
            }
            --failWritesAfter;
        }
        return os::SysCalls::pwrite(fd, buf, n, off);
    }
    int fsyncs = 0;
    int failFsyncs = 0;  // the next this many fail with EIO
    int fsync(int fd) override {
        ++fsyncs;
        if (failFsyncs > 0) {
            --failFsyncs;
            errno = EIO;
            return -1;
        }
        return os::SysCalls::fsync(fd);
    }
    long long pread(int fd, void* buf, size_t n, uint64_t off) override {
        if (failReadsAfter >= 0 && off >= minOffset) {
            if (failReadsAfter == 0) {
                failReadsAfter = -1;
                errno = EIO;
                return -1;
            }
            --failReadsAfter;
        }
        return os::SysCalls::pread(fd, buf, n, off);
    }
};

class FaultTest : public TableTest {
protected:
    void TearDown() override {
        os::setSysCalls(nullptr);
        TableTest::TearDown();
    }
    FaultyCalls calls;
};

void expectWriteError(const ErrorRecord& r, const std::string& file) {
    EXPECT_EQ(r.subsystem, "DBFCDX");
    EXPECT_EQ(r.genCode, 24);
    EXPECT_EQ(r.description, "Write error");
    EXPECT_EQ(r.subCode, 1011);
    EXPECT_EQ(r.operation, file);
    EXPECT_EQ(r.osCode, 39);  // disk full
    EXPECT_FALSE(r.canRetry);
    EXPECT_FALSE(r.canDefault);
}

TEST_F(FaultTest, ShortRecordWriteInSharedMode) {
    ASSERT_TRUE(DBCREATE("sh", sampleStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "sh", std::nullopt, true));
    os::setSysCalls(&calls);
    calls.failWritesAfter = 0;
    calls.minOffset = 162;  // the record, not the header
    EXPECT_THROW(DBAPPEND(), ErrorBreak);
    ASSERT_EQ(errors.size(), 1u);
    expectWriteError(errors[0], "sh.dbf");
}

TEST_F(FaultTest, ShortWriteOfBufferedRecordsSurfacesOnClose) {
    ASSERT_TRUE(DBCREATE("ex", sampleStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "ex"));
    os::setSysCalls(&calls);
    calls.failWritesAfter = 0;
    for (int k = 0; k < 100; ++k) {
        ASSERT_TRUE(DBAPPEND());  // exclusive: no write yet
        FIELDPUT(1, "x");
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_THROW(DBCLOSEAREA(), ErrorBreak);
    ASSERT_EQ(errors.size(), 1u);
    expectWriteError(errors[0], "ex.dbf");
    EXPECT_EQ(ALIAS(), "");  // the area is free even so
    os::setSysCalls(nullptr);
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "ex"));
}

TEST_F(FaultTest, NewTableIsFlushedWhenClosedEvenWithoutRecords) {
    os::setSysCalls(&calls);
    // Created and kept open (as an export does), then closed with no record.
    ASSERT_TRUE(DBCREATE("fresh", sampleStructure(), "DBFCDX", true, "FRESH"));
    EXPECT_EQ(calls.fsyncs, 0);
    DBCLOSEAREA();
    EXPECT_GE(calls.fsyncs, 1);
    // A table opened and closed without a change is not flushed.
    calls.fsyncs = 0;
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "fresh"));
    DBCLOSEAREA();
    EXPECT_EQ(calls.fsyncs, 0);
}

TEST_F(FaultTest, AFailedCommitFailsTheClose) {
    ASSERT_TRUE(DBCREATE("sy", sampleStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "sy"));
    for (int k = 0; k < 1000; ++k) {
        ASSERT_TRUE(DBAPPEND());
        FIELDPUT(1, "x");
    }
    os::setSysCalls(&calls);
    calls.failFsyncs = 1;  // the table file's commit at close
    EXPECT_THROW(DBCLOSEAREA(), ErrorBreak);
    EXPECT_GE(calls.fsyncs, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].description, "Write error");
    EXPECT_EQ(errors[0].operation, "sy.dbf");
    EXPECT_EQ(ALIAS(), "");
}

TEST_F(FaultTest, ShortHeaderWrite) {
    ASSERT_TRUE(DBCREATE("hd", sampleStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "hd"));
    ASSERT_TRUE(DBAPPEND());
    DBCOMMIT();
    ASSERT_TRUE(DBAPPEND());
    os::setSysCalls(&calls);
    calls.failWritesAfter = 1;  // the record goes through, the header write fails
    EXPECT_THROW(DBCOMMIT(), ErrorBreak);
    ASSERT_EQ(errors.size(), 1u);
    expectWriteError(errors[0], "hd.dbf");
}

TEST_F(FaultTest, ShortWriteOnCreate) {
    os::setSysCalls(&calls);
    calls.failWritesAfter = 0;
    EXPECT_THROW(DBCREATE("cr", sampleStructure(), "DBFCDX"), ErrorBreak);
    ASSERT_EQ(errors.size(), 1u);
    expectWriteError(errors[0], "cr.dbf");
    EXPECT_EQ(SELECT(), 1);
    EXPECT_EQ(ALIAS(), "");
}

TEST_F(FaultTest, FailedRecordReadIsAReadError) {
    ASSERT_TRUE(DBCREATE("rd", sampleStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "rd", std::nullopt, true));
    ASSERT_TRUE(DBAPPEND());
    DBUNLOCK();
    DBGOTOP();
    os::setSysCalls(&calls);
    calls.failReadsAfter = 0;
    calls.minOffset = 162;
    EXPECT_THROW(FIELDGET(1), ErrorBreak);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].genCode, 23);
    EXPECT_EQ(errors[0].description, "Read error");
    EXPECT_EQ(errors[0].subCode, 1010);
    EXPECT_EQ(errors[0].operation, "rd.dbf");
    EXPECT_EQ(errors[0].osCode, 5);
    EXPECT_FALSE(errors[0].canRetry);
    EXPECT_FALSE(errors[0].canDefault);
}

TEST_F(FaultTest, FailedHeaderReadIsRetryableCorruption) {
    ASSERT_TRUE(DBCREATE("hr", sampleStructure(), "DBFCDX"));
    os::setSysCalls(&calls);
    calls.failReadsAfter = 0;
    answer = [&](const ErrorRecord& r) {
        EXPECT_EQ(r.genCode, 32);
        EXPECT_TRUE(r.canRetry);
        return ErrorAnswer::Retry;  // the second read succeeds
    };
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "hr"));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(FCOUNT(), 4);
}

}  // namespace
}  // namespace pelorix::tabletest
