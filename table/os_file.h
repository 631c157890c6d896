// The few operating-system calls of the table layer, behind one thin
// interface: open/create with share modes, positioned read and write, length,
// truncation, flush to disk, byte-range locks and renaming a file.
//
// Every call goes through the replaceable SysCalls object, so that a test can
// inject a short read, a full disk or a refused lock.
//
// Locks are open-file-description locks (F_OFD_SETLK / F_OFD_SETLKW). Unlike
// classic POSIX fcntl locks they belong to the open file, not to the process:
// two work areas of one process that open the same table exclude each other
// like two processes, and closing one descriptor does not drop the locks of
// another. They still conflict with classic fcntl locks that other programs
// take on the same bytes.
//
// Share modes are realised with a lock on one byte that no record, file or
// header lock of any lock scheme uses (kShareLockOffset, at 4 GiB):
// an exclusive open holds a write lock on it, a shared open a read lock. An
// open that cannot get its share lock fails with operating-system code 32
// (sharing violation), as on the system the program was first written for.
#pragma once

#include "base/error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace pelorix::os {

inline constexpr uint64_t kShareLockOffset = 0x100000000ULL;
inline constexpr int kSharingViolation = 32;  // operating-system code of a share conflict
// Tables and memos are never opened from a name that is not a regular file.
inline constexpr int kNotRegularFile = kOsNotRegularFile;

enum class Access { ReadOnly, ReadWrite };
enum class Share { Exclusive, Shared };
enum class LockKind { Read, Write };

// The system calls used by File; replace with setSysCalls() in tests.
class SysCalls {
public:
    virtual ~SysCalls() = default;
    virtual int open(const char* path, int flags, int mode);
    virtual int close(int fd);
    virtual long long pread(int fd, void* buf, size_t n, uint64_t off);
    virtual long long pwrite(int fd, const void* buf, size_t n, uint64_t off);
    // Writes the pieces one after the other from `off`, as one pwrite of
    // their joined bytes would. The real calls make one system call of it;
    // this default calls pwrite for each piece, so that a replacement that
    // only overrides pwrite sees every piece.
    struct Piece {
        const void* data;
        size_t size;
    };
    virtual long long pwritePieces(int fd, const Piece* pieces, size_t count, uint64_t off);
    virtual long long size(int fd);
    virtual int truncate(int fd, uint64_t len);
    virtual int fsync(int fd);
    // Returns 0 on success, otherwise an errno value.
    virtual int lock(int fd, uint64_t off, uint64_t len, LockKind kind, bool wait);
    virtual int unlock(int fd, uint64_t off, uint64_t len);
    // True when the open file is a regular file.
    virtual bool isRegular(int fd);
    // Renames a file, replacing `to` in one step when it exists. Returns 0 on
    // success, otherwise an errno value.
    virtual int rename(const char* from, const char* to);
};

// Installs replacement system calls (nullptr restores the real ones); returns the previous.
SysCalls* setSysCalls(SysCalls* calls);
SysCalls& sys();

// Maps an errno value to the operating-system code reported in error records
// (the codes of the original platform where one exists: 2 not found,
// 3 path not found, 5 access denied, 32 sharing violation, 39 disk full;
// kNotRegularFile for a directory or a symbolic-link loop).
int osErrorCode(int err);

class File {
public:
    File();
    ~File();
    File(File&& o) noexcept;
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing file. On failure returns an invalid File and sets osError.
    static File open(const std::filesystem::path& p, Access access, Share share, int& osError);
    // Creates a file or truncates an existing one, read-write.
    static File create(const std::filesystem::path& p, Share share, int& osError);

    bool valid() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }
    bool readOnly() const { return readOnly_; }

    // Return the number of bytes transferred (short on end of file or error), or -1.
    long long readAt(void* buf, size_t n, uint64_t off) const;
    long long writeAt(const void* buf, size_t n, uint64_t off);
    // The same for pieces that lie one after the other in the file.
    long long writePiecesAt(const SysCalls::Piece* pieces, size_t count, uint64_t off);
    long long size() const;
    bool truncate(uint64_t len);
    bool sync();
    // Asks the system to start writing the given range to disk now, without
    // waiting for it, so that a later sync() finds little left to do. Only a
    // hint: nothing is reported when the system cannot do it. After every
    // kBackgroundSyncBytes so written, the file is also synced on a thread of
    // its own (one at a time): a disk that keeps written data in a cache
    // (a virtual machine's disk does) then empties it bit by bit, not all at
    // the closing sync. A failure of that sync is reported by the next sync().
    void startWriteBack(uint64_t off, uint64_t len);
    static constexpr uint64_t kBackgroundSyncBytes = 16u << 20;
    // Waits until what was sent to disk of the range has been written, so
    // that bulk writes keep only a little ahead of the disk. Also a hint.
    void awaitWriteBack(uint64_t off, uint64_t len);
    // Byte-range lock; wait=false fails at once when another holder overlaps.
    // A waiting lock that is refused for another reason is repeated every 20 ms.
    bool lock(uint64_t off, uint64_t len, LockKind kind, bool wait);
    bool unlock(uint64_t off, uint64_t len);

    int lastError() const { return lastErr_; }
    void close();

private:
    struct BackgroundSync;
    // Waits for the background sync, if one was started; its error, if it
    // failed, is kept in backgroundError_.
    void finishBackgroundSync();

    int fd_ = -1;
    bool readOnly_ = false;
    mutable int lastErr_ = 0;
    std::filesystem::path path_;
    std::unique_ptr<BackgroundSync> background_;
    uint64_t sinceBackgroundSync_ = 0;  // bytes given to startWriteBack since the last one
    int backgroundError_ = 0;
};

}  // namespace pelorix::os
