#include "table/os_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pelorix::os {

namespace {
// The real calls: the defaults, with the pieces of a write in one call.
class RealSysCalls final : public SysCalls {
public:
    long long pwritePieces(int fd, const Piece* pieces, size_t count, uint64_t off) override;
};

SysCalls& realCalls() {
    static RealSysCalls s;
    return s;
}
SysCalls* g_calls = nullptr;
}  // namespace

int SysCalls::open(const char* path, int flags, int mode) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
int SysCalls::close(int fd) { return ::close(fd); }
long long SysCalls::pread(int fd, void* buf, size_t n, uint64_t off) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<long long>(done) : -1;
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<long long>(done);
}
long long SysCalls::pwrite(int fd, const void* buf, size_t n, uint64_t off) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r =
            ::pwrite(fd, static_cast<const char*>(buf) + done, n - done, static_cast<off_t>(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<long long>(done) : -1;
        }
        done += static_cast<size_t>(r);
    }
    return static_cast<long long>(done);
}
long long SysCalls::pwritePieces(int fd, const Piece* pieces, size_t count, uint64_t off) {
    long long done = 0;
    for (size_t k = 0; k < count; ++k) {
        const long long r = pwrite(fd, pieces[k].data, pieces[k].size, off + static_cast<uint64_t>(done));
        if (r < 0) return done > 0 ? done : -1;
        done += r;
        if (static_cast<size_t>(r) < pieces[k].size) break;
    }
    return done;
}

long long RealSysCalls::pwritePieces(int fd, const Piece* pieces, size_t count, uint64_t off) {
    std::vector<iovec> iov(count);
    size_t total = 0;
    for (size_t k = 0; k < count; ++k) {
        iov[k].iov_base = const_cast<void*>(pieces[k].data);
        iov[k].iov_len = pieces[k].size;
        total += pieces[k].size;
    }
    // A short write leaves the rest to the next call, from where it stopped.
    size_t first = 0, done = 0;
    while (done < total && first < count) {
        const int n = static_cast<int>(std::min<size_t>(count - first, IOV_MAX));
        const ssize_t r = ::pwritev(fd, iov.data() + first, n, static_cast<off_t>(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<long long>(done) : -1;
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
        for (size_t left = static_cast<size_t>(r); left > 0 && first < count;) {
            if (left >= iov[first].iov_len) {
                left -= iov[first].iov_len;
                ++first;
            } else {
                iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
                iov[first].iov_len -= left;
                left = 0;
            }
        }
    }
    return static_cast<long long>(done);
}

long long SysCalls::size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    return st.st_size;
}
bool SysCalls::isRegular(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}
int SysCalls::truncate(int fd, uint64_t len) { return ::ftruncate(fd, static_cast<off_t>(len)); }
int SysCalls::fsync(int fd) { return ::fsync(fd); }
int SysCalls::rename(const char* from, const char* to) { return ::rename(from, to) == 0 ? 0 : errno; }
int SysCalls::lock(int fd, uint64_t off, uint64_t len, LockKind kind, bool wait) {
    struct flock fl {};
    fl.l_type = kind == LockKind::Read ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;  // required by OFD locks
    int r;
    do {
        r = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (r < 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}
int SysCalls::unlock(int fd, uint64_t off, uint64_t len) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

SysCalls* setSysCalls(SysCalls* calls) {
    SysCalls* prev = g_calls;
    g_calls = calls;
    return prev;
}
SysCalls& sys() { return g_calls ? *g_calls : realCalls(); }

int osErrorCode(int err) {
    switch (err) {
        case 0: return 0;
        case ENOENT: return 2;
        case ENOTDIR: return 3;
        case EACCES:
        case EPERM:
        case EROFS: return 5;
        case EISDIR:
        case ELOOP: return kNotRegularFile;
        case EMFILE:
        case ENFILE: return 4;
        case EAGAIN:
        case EDEADLK: return kSharingViolation;
        case ENOSPC: return 39;
        default: return err;
    }
}

// A sync of the file on a thread of its own. The thread only reads the
// descriptor it was given; the File waits for it before closing that.
struct File::BackgroundSync {
    std::thread thread;
    std::atomic<bool> done{false};
    int error = 0;  // written by the thread before done, read after join
};

File::File() = default;
File::~File() { close(); }

File::File(File&& o) noexcept
    : fd_(o.fd_),
      readOnly_(o.readOnly_),
      lastErr_(o.lastErr_),
      path_(std::move(o.path_)),
      background_(std::move(o.background_)),
      sinceBackgroundSync_(o.sinceBackgroundSync_),
      backgroundError_(o.backgroundError_) {
    o.fd_ = -1;
}

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        readOnly_ = o.readOnly_;
        lastErr_ = o.lastErr_;
        path_ = std::move(o.path_);
        background_ = std::move(o.background_);
        sinceBackgroundSync_ = o.sinceBackgroundSync_;
        backgroundError_ = o.backgroundError_;
        o.fd_ = -1;
    }
    return *this;
}

void File::close() {
    finishBackgroundSync();
    if (fd_ >= 0) {
        sys().close(fd_);  // drops every OFD lock held through this descriptor
        fd_ = -1;
    }
}

void File::finishBackgroundSync() {
    if (!background_) return;
    background_->thread.join();
    if (background_->error != 0 && backgroundError_ == 0) backgroundError_ = background_->error;
    background_.reset();
}

namespace {
// Opens without waiting (a FIFO would block an open for reading until a
// writer comes) and keeps the descriptor only when it names a regular file.
int openRegular(const std::filesystem::path& p, int flags, int mode, int& osError) {
    const int fd = sys().open(p.c_str(), flags | O_NONBLOCK, mode);
    if (fd < 0) {
        osError = osErrorCode(errno);
        return -1;
    }
    if (!sys().isRegular(fd)) {
        sys().close(fd);
        osError = kNotRegularFile;
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    osError = 0;
    return fd;
}

// Takes the share-mode lock; on conflict returns the sharing-violation code.
int takeShareLock(int fd, Share share) {
    const int r = sys().lock(fd, kShareLockOffset, 1,
                             share == Share::Exclusive ? LockKind::Write : LockKind::Read, false);
    if (r == 0) return 0;
    if (r == EAGAIN || r == EACCES) return kSharingViolation;
    return osErrorCode(r);
}
}  // namespace

File File::open(const std::filesystem::path& p, Access access, Share share, int& osError) {
    File f;
    const int flags = access == Access::ReadOnly ? O_RDONLY : O_RDWR;
    const int fd = openRegular(p, flags, 0, osError);
    if (fd < 0) return f;
    // A read lock needs read access, a write lock write access: a read-only
    // exclusive open still needs its write lock, so reopen for that case.
    // Where the file cannot be opened for writing at all, nobody can change
    // it, and a read lock is the strongest one available.
    int lockFd = fd;
    Share lockShare = share;
    if (access == Access::ReadOnly && share == Share::Exclusive) {
        int rwError = 0;
        const int rw = openRegular(p, O_RDWR, 0, rwError);
        if (rw >= 0) {
            sys().close(fd);
            lockFd = rw;
        } else {
            lockShare = Share::Shared;
        }
    }
    f.fd_ = lockFd;
    f.readOnly_ = access == Access::ReadOnly;
    f.path_ = p;
    const int shareErr = takeShareLock(f.fd_, lockShare);
    if (shareErr != 0) {
        osError = shareErr;
        f.close();
        return f;
    }
    osError = 0;
    return f;
}

File File::create(const std::filesystem::path& p, Share share, int& osError) {
    File f;
    // Take the share lock before truncating, so that a file another process
    // holds exclusively is not cut under it.
    const int fd = openRegular(p, O_RDWR | O_CREAT, 0666, osError);
    if (fd < 0) return f;
    f.fd_ = fd;
    f.path_ = p;
    const int shareErr = takeShareLock(fd, share);
    if (shareErr != 0) {
        osError = shareErr;
        f.close();
        return f;
    }
    if (sys().truncate(fd, 0) != 0) {
        osError = osErrorCode(errno);
        f.close();
        return f;
    }
    osError = 0;
    return f;
}

long long File::readAt(void* buf, size_t n, uint64_t off) const {
    const long long r = sys().pread(fd_, buf, n, off);
    if (r < 0) lastErr_ = errno;
    return r;
}

long long File::writeAt(const void* buf, size_t n, uint64_t off) {
    const long long r = sys().pwrite(fd_, buf, n, off);
    if (r < 0 || static_cast<size_t>(r) < n) lastErr_ = r < 0 ? errno : ENOSPC;
    return r;
}

long long File::writePiecesAt(const SysCalls::Piece* pieces, size_t count, uint64_t off) {
    size_t n = 0;
    for (size_t k = 0; k < count; ++k) n += pieces[k].size;
    const long long r = sys().pwritePieces(fd_, pieces, count, off);
    if (r < 0 || static_cast<size_t>(r) < n) lastErr_ = r < 0 ? errno : ENOSPC;
    return r;
}

long long File::size() const {
    const long long r = sys().size(fd_);
    if (r < 0) lastErr_ = errno;
    return r;
}

bool File::truncate(uint64_t len) {
    if (sys().truncate(fd_, len) != 0) {
        lastErr_ = errno;
        return false;
    }
    return true;
}

bool File::sync() {
    finishBackgroundSync();
    if (backgroundError_ != 0) {  // reported once, as a failed sync is
        lastErr_ = backgroundError_;
        backgroundError_ = 0;
        return false;
    }
    if (sys().fsync(fd_) != 0) {
        lastErr_ = errno;
        return false;
    }
    sinceBackgroundSync_ = 0;  // all of it is on disk
    return true;
}

namespace {
#ifdef __linux__
constexpr unsigned kStartWriteBack = SYNC_FILE_RANGE_WRITE;
constexpr unsigned kAwaitWriteBack = SYNC_FILE_RANGE_WAIT_BEFORE;
#else
constexpr unsigned kStartWriteBack = 0;
constexpr unsigned kAwaitWriteBack = 0;
#endif

// A hint to the system about a range of the file; nothing is reported, and
// systems without such a call ignore it.
void hintRange(int fd, uint64_t off, uint64_t len, [[maybe_unused]] unsigned how) {
#ifdef __linux__
    if (fd >= 0 && len > 0) ::sync_file_range(fd, static_cast<off_t>(off), static_cast<off_t>(len), how);
#else
    (void)fd;
    (void)off;
    (void)len;
#endif
}
}  // namespace

void File::startWriteBack(uint64_t off, uint64_t len) {
    hintRange(fd_, off, len, kStartWriteBack);
    sinceBackgroundSync_ += len;
    if (fd_ < 0 || sinceBackgroundSync_ < kBackgroundSyncBytes) return;
    if (background_ && !background_->done.load(std::memory_order_acquire)) return;  // the last one still runs
    finishBackgroundSync();
    sinceBackgroundSync_ = 0;
    auto bg = std::make_unique<BackgroundSync>();
    BackgroundSync* state = bg.get();
    const int fd = fd_;
    try {
        bg->thread = std::thread([state, fd] {
            state->error = sys().fsync(fd) != 0 ? errno : 0;
            state->done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        return;  // no thread to be had: the closing sync does it all
    }
    background_ = std::move(bg);
}

void File::awaitWriteBack(uint64_t off, uint64_t len) { hintRange(fd_, off, len, kAwaitWriteBack); }

bool File::lock(uint64_t off, uint64_t len, LockKind kind, bool wait) {
    for (;;) {
        const int r = sys().lock(fd_, off, len, kind, wait);
        if (r == 0) return true;
        lastErr_ = r;
        if (!wait) return false;
        // A blocking request that failed (deadlock detection, interruption)
        // is repeated until it is granted.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool File::unlock(uint64_t off, uint64_t len) {
    const int r = sys().unlock(fd_, off, len);
    if (r != 0) lastErr_ = r;
    return r == 0;
}

}  // namespace pelorix::os
