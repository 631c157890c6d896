// Shared access and locking: lock byte positions, work areas and
// processes excluding each other, classic POSIX locks of other programs, the
// append protocol under concurrency, record count refresh, sharing violations.
#include "table/lock_ranges.h"
#include "table/work_area.h"
#include "table_test_support.h"

#include <chrono>
#include <fcntl.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace pelorix::tabletest {
namespace {

// Lock bytes lie far above the table data, so no byte of the file is ever stored under them in
// these tests. P itself is the append lock, the file lock starts at P + 1, and record n is the
// single byte P + header length + (n - 1) * record length.
constexpr uint64_t P = 0x40000000ULL;

// The settings table's structure: eight text fields, header 290, record 271.
Value settingsStructure() {
    // The lock offsets below depend on these widths. Eight fields give a header of 32 + 8 * 32 + 2
    // = 290 bytes; the widths sum to 270, plus one byte for the deletion mark makes 271. Changing
    // a field moves the expected lock bytes of records 2 and up.
    return structure({field("KIND", "C", 10), field("HOST", "C", 60), field("PORT", "C", 5), field("DB", "C", 80),
                      field("USER", "C", 30), field("CHARSET", "C", 30), field("EXTRA1", "C", 15),
                      field("EXTRA2", "C", 40)});
}

// Whether another open file description could not take a write lock on the range.
bool locked(const std::filesystem::path& p, uint64_t off, uint64_t len = 1) {
    // A fresh open yields its own open file description, so locks taken by a work area of this
    // same process through another description also show up as conflicts. Closing it again leaves
    // such description-bound locks alone.
    const int fd = ::open(p.c_str(), O_RDWR);
    // A file that cannot be opened counts as unlocked, so callers must pass the full name with its
    // extension.
    if (fd < 0) return false;
    // Zero initialisation matters: the F_OFD commands demand l_pid == 0 and fail with EINVAL
    // otherwise.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    // The query takes no lock. The kernel sets l_type to F_UNLCK if the write lock would have been
    // granted and otherwise fills in the lock that stands in the way. With len above 1, one locked
    // byte in the range is enough for true.
    const int r = ::fcntl(fd, F_OFD_GETLK, &fl);
    ::close(fd);
    return r == 0 && fl.l_type != F_UNLCK;
}

// A forked child that runs `body` and reports its result as exit code. The
// pipe pair lets parent and child wait for each other.
struct Child {
    pid_t pid = -1;
    // In both pairs index 0 is the read end and index 1 the write end. A byte written before the
    // other side reads stays in the pipe, so it does not matter which side arrives first.
    int toChild[2] = {-1, -1};
    int toParent[2] = {-1, -1};

    // Both pipes must exist before the fork so that parent and child inherit the same ends. The
    // child also inherits the parent's open descriptions, and with them any locks bound to those,
    // which is why the bodies open the table anew instead of using the parent's work area.
    void start(const std::function<int(Child&)>& body) {
        ASSERT_EQ(::pipe(toChild), 0);
        ASSERT_EQ(::pipe(toParent), 0);
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child must never return into the test runner: whatever the body does, it ends in
            // _exit, which skips destructors and exit handlers copied from the parent. An escaping
            // exception becomes 98, apart from the small codes the bodies return for a failed
            // step.
            int rc = 99;
            try {
                rc = body(*this);
            } catch (...) {
                rc = 98;
            }
            ::_exit(rc);
        }
    }
    // child side
    void signalParent() { (void)!::write(toParent[1], "x", 1); }
    // Blocks until the parent has written one byte; each signal pays for exactly one wait.
    void waitParent() {
        char c;
        (void)!::read(toChild[0], &c, 1);
    }
    // parent side
    void signalChild() { (void)!::write(toChild[1], "x", 1); }
    void waitChild() {
        char c;
        (void)!::read(toParent[0], &c, 1);
    }
    // Call it once and last, as it closes all four pipe ends after the child has ended. A child
    // killed by a signal gives -1, which no body returns, so a comparison with 0 fails for it too.
    int join() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

using LockingTest = TableTest;

TEST_F(LockingTest, LockBytePositionsOfTheSettingsTable) {
    ASSERT_TRUE(DBCREATE("PELORIX.DBF", settingsStructure(), "DBFCDX"));
    // The last argument true opens the table shared; without that, no byte locks would be there to
    // look for.
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "PELORIX.DBF", "PELORIX", true));
    EXPECT_EQ(dbHeaderLength(), 290u);
    EXPECT_EQ(dbRecordLength(), 271u);
    const auto file = path("PELORIX.DBF");
    ASSERT_TRUE(DBAPPEND());  // record 1 stays locked after the append
    EXPECT_TRUE(locked(file, P + 290));
    // The neighbours on both sides are free, so a record lock is exactly one byte wide.
    EXPECT_FALSE(locked(file, P + 289));
    EXPECT_FALSE(locked(file, P + 291));
    EXPECT_FALSE(locked(file, P)) << "the append lock is released";
    ASSERT_TRUE(DBAPPEND());  // releases record 1, locks record 2
    EXPECT_FALSE(locked(file, P + 290));
    // Record 2 is at 290 + 1 * 271 = 561 above P.
    EXPECT_TRUE(locked(file, P + 561));
    DBUNLOCK();
    EXPECT_FALSE(locked(file, P + 561));
    DBGOTO(1);
    ASSERT_TRUE(RLOCK());
    EXPECT_TRUE(locked(file, P + 290));
    ASSERT_TRUE(FLOCK());  // releases the record lock, takes the file range
    EXPECT_TRUE(locked(file, P + 1));
    // The file range has 0x3FFFFFFD bytes from P + 1, so P + 0x3FFFFFFD is its last byte. It spans
    // the record bytes, which makes a file lock collide with any record lock, but leaves out P, so
    // it does not collide with the append lock.
    EXPECT_TRUE(locked(file, P + 0x3FFFFFFD));
    EXPECT_FALSE(locked(file, P + 0x3FFFFFFE));
    EXPECT_FALSE(locked(file, P));
    EXPECT_TRUE(RLOCK()) << "file lock held: true at once";
    DBUNLOCK();
    // One query over the whole file range shows that no byte of it stayed locked.
    EXPECT_FALSE(locked(file, P + 1, 0x3FFFFFFD));
    // the arithmetic of both scheme-3 variants
    const LockScheme rr = LockScheme::scheme3(false);
    EXPECT_EQ(rr.record(2, 290, 271).offset, P + 561);
    EXPECT_EQ(rr.file().offset, P + 1);
    EXPECT_EQ(rr.file().length, 0x3FFFFFFDu);
    EXPECT_EQ(rr.header().offset, P);
    const LockScheme dw = LockScheme::scheme3(true);
    // This variant counts down from 0x7FFFFFFE and ignores header and record length: record 5 is
    // at 0x7FFFFFF9.
    EXPECT_EQ(dw.record(5, 290, 271).offset, 0x7FFFFFFEu - 5);
    // The file range starts at 0x77FFFFFF and ends at 0x7FFFFFFD, directly below the header byte,
    // so here too the two locks do not overlap.
    EXPECT_EQ(dw.file().offset, 0x7FFFFFFEu - 0x07FFFFFFu);
    EXPECT_EQ(dw.file().length, 0x07FFFFFFu);
    EXPECT_EQ(dw.header().offset, 0x7FFFFFFEu);
}

TEST_F(LockingTest, ExclusiveTablesTakeNoLocks) {
    ASSERT_TRUE(DBCREATE("ex", settingsStructure(), "DBFCDX"));
    // Leaving out the last argument opens the table exclusively.
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "ex"));
    ASSERT_TRUE(DBAPPEND());
    EXPECT_TRUE(RLOCK());
    EXPECT_TRUE(FLOCK());
    // RLOCK and FLOCK both reported success, yet nothing from P up to 0x7FFFFFFF is locked: the
    // exclusive open already keeps others away, so the calls have nothing to do.
    EXPECT_FALSE(locked(path("ex.dbf"), P, 0x40000000));
    DBUNLOCK();
    // Right after DBUNLOCK a shared table would raise "Lock required" here.
    FIELDPUT(1, "no lock needed");
    EXPECT_TRUE(errors.empty());
}

TEST_F(LockingTest, TwoWorkAreasOfOneProcessExcludeEachOther) {
    ASSERT_TRUE(DBCREATE("two", settingsStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "two", "A1", true));
    ASSERT_TRUE(DBAPPEND());
    ASSERT_TRUE(DBAPPEND());
    DBUNLOCK();
    // Opening A2 also makes it the current area, hence the explicit DBSELECTAREA calls from here
    // on.
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "two", "A2", true));
    DBSELECTAREA("A1");
    DBGOTO(1);
    ASSERT_TRUE(RLOCK());
    DBSELECTAREA("A2");
    DBGOTO(1);
    EXPECT_FALSE(RLOCK());
    // A1 holds only the byte of record 1, but that byte is inside the range FLOCK needs as a
    // whole.
    EXPECT_FALSE(FLOCK());
    DBGOTO(2);
    EXPECT_TRUE(RLOCK());
    DBSELECTAREA("A1");
    // The same the other way round: now A2's lock on record 2 blocks the file range for A1.
    EXPECT_FALSE(FLOCK());
    DBUNLOCK();
    DBSELECTAREA("A2");
    DBUNLOCK();
    EXPECT_TRUE(FLOCK());
    DBSELECTAREA("A1");
    // A2's file lock covers the byte of the record A1 stands on, so the single record lock is
    // refused as well.
    EXPECT_FALSE(RLOCK());
}

TEST_F(LockingTest, RlockReleasesTheOtherRecordAndWritesIt) {
    ASSERT_TRUE(DBCREATE("rl", settingsStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "rl", "A1", true));
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(DBAPPEND());
    DBUNLOCK();
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "rl", "A2", true));
    DBSELECTAREA("A1");
    DBGOTO(3);
    ASSERT_TRUE(RLOCK());
    FIELDPUT(1, "three");
    DBGOTO(5);
    ASSERT_TRUE(RLOCK());
    // RLOCK keeps one record at a time: taking record 5 gave up record 3.
    EXPECT_EQ(currentWorkArea()->lockedRecords(), std::vector<int64_t>{5});
    DBSELECTAREA("A2");
    DBGOTO(3);
    // A1 never called DBUNLOCK, so the new value can only have reached the file when RLOCK moved
    // on to record 5. It has to be written before the lock on 3 is given up, or another area could
    // lock and read the old content. The text comes back padded to the field width of 10.
    EXPECT_EQ(FIELDGET(1).text(), "three     ");
    EXPECT_TRUE(RLOCK()) << "record 3 was released";
    DBGOTO(5);
    EXPECT_FALSE(RLOCK());
}

TEST_F(LockingTest, DbunlockWritesTheRecordFirst) {
    ASSERT_TRUE(DBCREATE("ul", settingsStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "ul", "A1", true));
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(2, "written before the unlock");
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "ul", "A2", true));
    DBGOTOP();
    // The appended record already exists for A2, but the value is still in A1's buffer, so the
    // field reads as blank.
    EXPECT_EQ(trimRight(FIELDGET(2).text()), "");
    DBSELECTAREA("A1");
    DBUNLOCK();
    DBSELECTAREA("A2");
    // A2 has to move to pick up the change, since reading a field again just returns its buffer.
    DBGOTOP();
    EXPECT_EQ(trimRight(FIELDGET(2).text()), "written before the unlock");
    // a lock re-reads the record
    DBSELECTAREA("A1");
    ASSERT_TRUE(RLOCK());
    FIELDPUT(2, "second");
    DBUNLOCK();
    DBSELECTAREA("A2");
    EXPECT_EQ(trimRight(FIELDGET(2).text()), "written before the unlock") << "buffer still valid";
    // Locking refreshes the buffer even though A2 has not moved. Without this, an edit made under
    // the lock would start from stale fields and write them back over A1's change.
    ASSERT_TRUE(RLOCK());
    EXPECT_EQ(trimRight(FIELDGET(2).text()), "second");
}

TEST_F(LockingTest, LockRequiredWithoutALock) {
    ASSERT_TRUE(DBCREATE("lr", settingsStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "lr", std::nullopt, true));
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(1, "locked");  // the new record is locked
    DBUNLOCK();
    // The error offers neither retry nor default, so the call cannot continue and is left through
    // the exception.
    EXPECT_THROW(FIELDPUT(1, "x"), ErrorBreak);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].genCode, 38);
    EXPECT_EQ(errors[0].description, "Lock required");
    EXPECT_EQ(errors[0].subCode, 1022);
    EXPECT_FALSE(errors[0].canRetry);
    EXPECT_FALSE(errors[0].canDefault);
    // The refused write did not touch the buffer either.
    EXPECT_EQ(trimRight(FIELDGET(1).text()), "locked");
    EXPECT_TRUE(FLOCK());
    // A file lock is enough to write a record; no separate RLOCK is needed. FIELDPUT returns the
    // stored value, so a result that is not nil means it was accepted.
    EXPECT_FALSE(FIELDPUT(1, "with file lock").isNil());
}

TEST_F(LockingTest, AppendLockFailedSetsTheNetworkErrorFlag) {
    ASSERT_TRUE(DBCREATE("al", settingsStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "al", "A1", true));
    ASSERT_TRUE(DBAPPEND());
    DBUNLOCK();
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "al", "A2", true));
    // With one record in the table, going to 2 ends on the phantom, whose lock byte can be taken
    // although the record does not exist yet.
    DBGOTO(2);  // the phantom record, which the next append will create
    ASSERT_TRUE(RLOCK());
    DBSELECTAREA("A1");
    // An append needs both the append lock and the lock of the record it is about to create. The
    // second is held by A2, so DBAPPEND gives up, raises an error that can be defaulted and
    // returns false.
    EXPECT_FALSE(DBAPPEND());
    EXPECT_TRUE(NETERR());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].subsystem, "DBFCDX");
    EXPECT_EQ(errors[0].genCode, 40);
    EXPECT_EQ(errors[0].description, "Append lock failed");
    EXPECT_EQ(errors[0].subCode, 1024);
    EXPECT_TRUE(errors[0].canDefault);
    // The record lock is needed before the file grows, so a failed append leaves the count as it
    // was.
    EXPECT_EQ(LASTREC(), 1);
    EXPECT_FALSE(locked(path("al.dbf"), P)) << "append lock released";
    DBSELECTAREA("A2");
    DBUNLOCK();
    DBSELECTAREA("A1");
    EXPECT_TRUE(DBAPPEND());
    EXPECT_FALSE(NETERR()) << "DBAPPEND clears the flag";
    EXPECT_EQ(RECNO(), 2);
}

TEST_F(LockingTest, NeterrReturnsThePreviousValue) {
    // With an argument NETERR sets the flag and returns the old value; without one it just reads.
    // The calls give false, true, true, false: set, read, clear, read.
    EXPECT_FALSE(NETERR(true));
    EXPECT_TRUE(NETERR());
    EXPECT_TRUE(NETERR(false));
    EXPECT_FALSE(NETERR());
}

TEST_F(LockingTest, AnotherProcessHoldingTheLockMakesRlockFailAtOnce) {
    ASSERT_TRUE(DBCREATE("proc", settingsStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "proc", "MINE", true));
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(DBAPPEND());
    DBUNLOCK();
    Child c;
    c.start([](Child& ch) {
        if (!DBUSEAREA(true, "DBFCDX", "proc", "THEIRS", true)) return 1;
        DBGOTO(2);
        if (!RLOCK()) return 2;
        ch.signalParent();
        ch.waitParent();
        return 0;
    });
    // Waits until the child really holds record 2; without it the RLOCK below could win the race.
    c.waitChild();
    DBGOTO(2);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(RLOCK());
    // Half a second is a generous limit that tells an immediate refusal from waiting for the
    // child, which keeps its lock until signalled.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_FALSE(FLOCK());
    DBGOTO(1);
    // A lock on record 2 leaves record 1 available to this process.
    EXPECT_TRUE(RLOCK());
    c.signalChild();
    EXPECT_EQ(c.join(), 0);
    DBGOTO(2);
    // The child left through _exit without unlocking or closing; the kernel dropped its lock when
    // its descriptors were closed. Joining first makes sure that has happened.
    EXPECT_TRUE(RLOCK()) << "the child's locks ended with it";
}

TEST_F(LockingTest, ClassicPosixLockOfAnotherProgramIsRespected) {
    ASSERT_TRUE(DBCREATE("posix", settingsStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "posix", std::nullopt, true));
    ASSERT_TRUE(DBAPPEND());
    DBUNLOCK();
    const std::string file = path("posix.dbf").string();
    Child c;
    // Classic locks belong to a process, so the holder has to be a real second process. F_SETLK is
    // used on purpose rather than the F_OFD form: both kinds conflict with each other in the
    // kernel.
    c.start([file](Child& ch) {
        const int fd = ::open(file.c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // The byte of record 1, as the header length is 290.
        fl.l_start = static_cast<off_t>(P + 290);
        fl.l_len = 1;
        if (fd < 0 || ::fcntl(fd, F_SETLK, &fl) != 0) return 1;
        ch.signalParent();
        ch.waitParent();
        return 0;
    });
    c.waitChild();
    DBGOTOP();
    EXPECT_FALSE(RLOCK());
    EXPECT_FALSE(FLOCK());
    c.signalChild();
    EXPECT_EQ(c.join(), 0);
    EXPECT_TRUE(RLOCK());
}

TEST_F(LockingTest, LastrecSeesAnotherProcesssAppend) {
    ASSERT_TRUE(DBCREATE("cnt", settingsStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "cnt", std::nullopt, true));
    ASSERT_TRUE(DBAPPEND());
    DBUNLOCK();
    EXPECT_EQ(LASTREC(), 1);
    Child c;
    c.start([](Child&) {
        if (!DBUSEAREA(true, "DBFCDX", "cnt", "OTHER", true)) return 1;
        if (!DBAPPEND()) return 2;
        if (!FIELDPUT(1, "theirs").isText()) return 3;
        DBCLOSEAREA();
        return 0;
    });
    // No signals are needed here: join returns after the child has closed its table and ended.
    EXPECT_EQ(c.join(), 0);
    // The parent's area was opened when the table had one record, so the count has to be read anew
    // instead of being taken from memory.
    EXPECT_EQ(LASTREC(), 2);
    EXPECT_EQ(RECCOUNT(), 2);
    DBGOTO(2);
    EXPECT_FALSE(EOF());
    EXPECT_EQ(trimRight(FIELDGET(1).text()), "theirs");
    // The header keeps the record count as a little-endian 32-bit number at offset 4.
    EXPECT_EQ(le32(bytes("cnt.dbf"), 4), 2u);
}

TEST_F(LockingTest, PhantomRecordAppearsAfterAnotherProcessAppends) {
    ASSERT_TRUE(DBCREATE("ph", settingsStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "ph", std::nullopt, true));
    // On an empty table the last record is the phantom, so EOF is true.
    DBGOBOTTOM();
    EXPECT_TRUE(EOF());
    Child c;
    c.start([](Child&) {
        if (!DBUSEAREA(true, "DBFCDX", "ph", "OTHER", true)) return 1;
        if (!DBAPPEND()) return 2;
        FIELDPUT(1, "new");
        DBCLOSEAREA();
        return 0;
    });
    EXPECT_EQ(c.join(), 0);
    DBGOTO(1);  // beyond the known count: recounted
    EXPECT_FALSE(EOF());
    EXPECT_EQ(trimRight(FIELDGET(1).text()), "new");
}

TEST_F(LockingTest, ConcurrentAppendsGetConsecutiveDistinctRecords) {
    const Value s = structure({field("WHO", "N", 3), field("SEQ", "N", 6), field("REC", "N", 8), field("PAD", "C", 200)});
    ASSERT_TRUE(DBCREATE("conc", s, "DBFCDX"));
    constexpr int kProcs = 4, kEach = 150;
    std::vector<Child> kids(kProcs);
    for (int p = 0; p < kProcs; ++p) {
        kids[static_cast<size_t>(p)].start([p](Child& ch) {
            // The children are forked one after another; holding them here until all exist lets
            // their appends overlap instead of running mostly in turn.
            ch.waitParent();
            if (!DBUSEAREA(true, "DBFCDX", "conc", "C" + std::to_string(p), true)) return 1;
            for (int k = 1; k <= kEach; ++k) {
                if (!DBAPPEND()) return 2;
                FIELDPUT(1, inum(p));
                FIELDPUT(2, inum(k));
                FIELDPUT(3, inum(RECNO()));
                // The padding is one letter derived from process and sequence number, so the
                // reader can recompute it: p = 1 and k = 1 give (7 + 1) % 26 = 8, the letter i.
                // Parts of two writers in one record would not match.
                FIELDPUT(4, std::string(200, static_cast<char>('a' + (p * 7 + k) % 26)));
                DBUNLOCK();
            }
            DBCLOSEAREA();
            return 0;
        });
    }
    for (auto& k : kids) k.signalChild();
    for (auto& k : kids) EXPECT_EQ(k.join(), 0);
    // Opened exclusively after all children have ended, which also shows that none of them left
    // the table in use.
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "conc", std::nullopt, false));
    EXPECT_EQ(LASTREC(), kProcs * kEach);
    std::set<std::pair<int, int>> seen;
    std::vector<int> lastSeq(kProcs, 0);
    for (DBGOTOP(); !EOF(); DBSKIP()) {
        const int who = static_cast<int>(FIELDGET(1).toInt());
        const int seq = static_cast<int>(FIELDGET(2).toInt());
        ASSERT_GE(who, 0);
        ASSERT_LT(who, kProcs);
        EXPECT_EQ(FIELDGET(3).toInt(), RECNO()) << "the record number the appender saw";
        EXPECT_EQ(FIELDGET(4).text(), std::string(200, static_cast<char>('a' + (who * 7 + seq) % 26)))
            << "torn record " << RECNO();
        // A pair read twice makes insert report false. Together with the size check after the
        // loop, this shows that no record was lost or overwritten.
        EXPECT_TRUE(seen.insert({who, seq}).second);
        // Sequence numbers start at 1 and lastSeq at 0, so the first record of each process passes
        // too.
        EXPECT_GT(seq, lastSeq[static_cast<size_t>(who)]) << "each process's records in its order";
        lastSeq[static_cast<size_t>(who)] = seq;
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kProcs * kEach));
    const std::string f = bytes("conc.dbf");
    EXPECT_EQ(le32(f, 4), static_cast<uint32_t>(kProcs * kEach));
    // The header takes 32 + 128 + 2 = 162 bytes and a record 218, so 600 records end at byte
    // 130962. The exact size rules out gaps as well as anything behind the last record.
    EXPECT_EQ(f.size(), 32u + 4 * 32 + 2 + static_cast<size_t>(kProcs * kEach) * (1 + 3 + 6 + 8 + 200));
}

TEST_F(LockingTest, AppendWaitsForTheHeaderLock) {
    ASSERT_TRUE(DBCREATE("hdr", settingsStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "hdr", std::nullopt, true));
    const std::string file = path("hdr.dbf").string();
    Child c;
    c.start([file](Child& ch) {
        const int fd = ::open(file.c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(P);
        fl.l_len = 1;
        // The child takes P, the byte every append needs first. Unlike a record lock that is in
        // use, which fails at once, this one is waited for.
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) return 1;
        ch.signalParent();
        ::usleep(400 * 1000);
        return 0;  // the lock ends with the process
    });
    c.waitChild();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(DBAPPEND());
    // The child holds the lock for 400 ms from just after its signal. The limit of 300 leaves room
    // for the time the parent needs to wake up and read the clock.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    EXPECT_EQ(c.join(), 0);
    EXPECT_EQ(LASTREC(), 1);
}

TEST_F(LockingTest, ExclusiveOpenKeepsOthersOut) {
    ASSERT_TRUE(DBCREATE("excl", settingsStructure(), "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "excl", std::nullopt, false));
    Child c;
    c.start([](Child&) {
        std::vector<ErrorRecord> seen;
        // The child puts its own handler in place so that it can inspect the error itself.
        // Answering Default lets DBUSEAREA return false instead of leaving the body through an
        // exception.
        ScopedErrorHandler h([&](const ErrorRecord& r) {
            seen.push_back(r);
            // The handler itself sets the network error flag for the refused open, and the
            // NETERR() check below relies on it.
            if (r.genCode == 21 && r.osCode == 32) NETERR(true);
            return ErrorAnswer::Default;
        });
        if (DBUSEAREA(true, "DBFCDX", "excl", "THEIRS", true)) return 1;
        if (!NETERR()) return 2;
        if (seen.size() != 1 || seen[0].subCode != 1001 || seen[0].osCode != 32 || !seen[0].canRetry ||
            !seen[0].canDefault || seen[0].subsystem != "DBFCDX" || seen[0].description != "Open error")
            return 3;
        // A second exclusive open is refused just like the shared one before it.
        if (DBUSEAREA(true, "DBFCDX", "excl", "THEIRS2", false)) return 4;
        return 0;
    });
    EXPECT_EQ(c.join(), 0);
    DBCLOSEAREA();
    // and the other way round: a shared open keeps an exclusive one out
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "excl", std::nullopt, true));
    Child d;
    d.start([](Child&) {
        ScopedErrorHandler h([](const ErrorRecord& r) {
            if (r.genCode == 21 && r.osCode == 32) NETERR(true);
            return ErrorAnswer::Default;
        });
        if (DBUSEAREA(true, "DBFCDX", "excl", "X1", false)) return 1;
        if (!NETERR()) return 2;
        if (!DBUSEAREA(true, "DBFCDX", "excl", "X2", true)) return 3;  // shared next to shared is fine
        return 0;
    });
    EXPECT_EQ(d.join(), 0);
}

TEST_F(LockingTest, SharedMemoWritesUnderLocks) {
    Value s = settingsStructure();
    // The memo field is appended last and therefore becomes field 9, after the eight text fields.
    s.list().push_back(field("NOTES", "M", 10));
    ASSERT_TRUE(DBCREATE("sm", s, "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "sm", "A1", true));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", "sm", "A2", true));
    for (int k = 0; k < 20; ++k) {
        // Even k goes through A2 and odd k through A1, so each append follows one made by the
        // other area, and both the record count and the memo file's free space have to be picked
        // up anew.
        DBSELECTAREA(k % 2 ? "A1" : "A2");
        ASSERT_TRUE(DBAPPEND());
        // Length and letter both vary with k: 50 times A for the first record, 69 times T for the
        // last. A memo stored over another one would show in the text.
        FIELDPUT(9, std::string(static_cast<size_t>(50 + k), static_cast<char>('A' + k)));
        DBUNLOCK();
    }
    DBSELECTAREA("A1");
    EXPECT_EQ(LASTREC(), 20);
    int k = 0;
    // Record k + 1 must hold value k, read through A1 although half of the values were written
    // through A2.
    for (DBGOTOP(); !EOF(); DBSKIP(), ++k)
        EXPECT_EQ(FIELDGET(9).text(), std::string(static_cast<size_t>(50 + k), static_cast<char>('A' + k)));
    EXPECT_EQ(k, 20);
}

}  // namespace
}  // namespace pelorix::tabletest
