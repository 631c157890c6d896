// Byte access to an open memo file, either straight through to the file or
// through a write-behind page cache.
//
// The cache is only for files this process holds exclusively: nobody else can
// look at the file, so written bytes may stay in memory until flush(). It is
// a plain cache of the file's contents, so the file after flush() is byte for
// byte what direct writes would have left:
//   - a cached page holds the file's bytes for its range; bytes at or past
//     the logical size are zero;
//   - every byte between the size of the file on disk and the logical size
//     lies in a cached page or in a hole that reads as zero;
//   - truncation is done on disk at once when it cuts into the disk file,
//     and cuts cached pages in memory.
#pragma once

#include "table/os_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pelorix::memo {

class Store {
public:
    static constexpr size_t kPageSize = 64 * 1024;
    static constexpr size_t kMaxDirtyPages = 8;  // 512 KiB written behind at most

    Store(os::File file, bool writeBehind);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Number of bytes read (short at end of file), or -1 with lastError().
    long long readAt(void* buf, size_t n, uint64_t off);
    // All bytes or false with lastError().
    bool writeAt(const void* buf, size_t n, uint64_t off);
    // The cached bytes [off, off + n) of one page, counted as written, for the
    // caller to fill completely before its next call to the store; nullptr
    // when the store writes straight through, the range crosses a page, or
    // the page cannot be read (then lastError() is set). Saves composing a
    // short write in a buffer of its own.
    char* writableSpan(uint64_t off, size_t n) {
        // The usual case, more of the page written last: no lookup, no flush.
        const size_t first = static_cast<size_t>(off % kPageSize);
        if (lastPage_ != nullptr && lastPage_->dirty && lastIndex_ == off / kPageSize && n <= kPageSize - first) {
            lastPage_->cleanTo(first);
            lastPage_->clean = std::max(lastPage_->clean, first + n);
            if (off + n > logicalSize_) logicalSize_ = off + n;
            return lastPage_->data.data() + first;
        }
        return writableSpanOfPage(off, n);
    }
    bool truncate(uint64_t len);
    // Logical length of the file, or -1.
    long long size() { return cached_ ? static_cast<long long>(logicalSize_) : sizeOnDisk(); }
    // Writes cached pages to the file (no-op for direct access).
    bool flush();
    // flush() and ask the system to put the file on disk.
    bool sync();
    bool hasPending() const { return dirtyPages_ > 0 || (cached_ && diskSize_ != logicalSize_); }

    os::File& file() { return file_; }
    bool writeBehind() const { return cached_; }
    int lastError() const { return err_; }

private:
    struct Page {
        std::vector<char> data;
        // data[clean..] is not cleared yet and stands for zeros: a page
        // taken for the end of the file is filled by the writes that follow,
        // so it is cleared only where they leave gaps.
        size_t clean = 0;
        bool dirty = false;
        // Clears the bytes before `end` that stand for zeros.
        void cleanTo(size_t end) {
            if (end > clean) {
                std::fill(data.begin() + static_cast<std::ptrdiff_t>(clean),
                          data.begin() + static_cast<std::ptrdiff_t>(end), '\0');
                clean = end;
            }
        }
    };
    Page* page(uint64_t index, bool& ok);
    char* writableSpanOfPage(uint64_t off, size_t n);
    long long sizeOnDisk();
    void dropPage(std::unique_ptr<Page> p);

    os::File file_;
    bool cached_;
    int err_ = 0;
    uint64_t diskSize_ = 0;     // length of the file on disk (cached mode)
    uint64_t logicalSize_ = 0;  // length including pages not yet written (cached mode)
    std::unordered_map<uint64_t, std::unique_ptr<Page>> pages_;
    size_t dirtyPages_ = 0;
    // The page used last and the first page (the file header, touched by
    // every write), found without a lookup.
    uint64_t lastIndex_ = 0;
    Page* lastPage_ = nullptr;
    Page* firstPage_ = nullptr;
    // Pages given back by flush(), kept for reuse so that the memory is not
    // returned to the system and faulted in again every few megabytes.
    std::vector<std::unique_ptr<Page>> spare_;
};

}  // namespace pelorix::memo
