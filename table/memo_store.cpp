#include "table/memo_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace pelorix::memo {

Store::Store(os::File file, bool writeBehind) : file_(std::move(file)), cached_(writeBehind) {
    if (cached_) {
        const long long s = file_.size();
        if (s < 0) {
            cached_ = false;  // without a known length the cache cannot work; go straight through
        } else {
            diskSize_ = logicalSize_ = static_cast<uint64_t>(s);
        }
    }
}

Store::Page* Store::page(uint64_t index, bool& ok) {
    ok = true;
    if (lastPage_ && lastIndex_ == index) return lastPage_;
    if (index == 0 && firstPage_) return firstPage_;
    if (auto it = pages_.find(index); it != pages_.end()) {
        lastIndex_ = index;
        lastPage_ = it->second.get();
        return lastPage_;
    }
    std::unique_ptr<Page> p;
    if (!spare_.empty()) {
        p = std::move(spare_.back());
        spare_.pop_back();
        p->clean = 0;  // old contents: all of it stands for zeros
    } else {
        p = std::make_unique<Page>();
        p->data.assign(kPageSize, '\0');
        p->clean = kPageSize;
    }
    p->dirty = false;
    const uint64_t start = index * kPageSize;
    if (start < diskSize_) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kPageSize, diskSize_ - start));
        const long long r = file_.readAt(p->data.data(), n, start);
        if (r < 0) {
            err_ = file_.lastError();
            ok = false;
            return nullptr;
        }
        // a short read leaves zeros, as the cleared page had
        p->clean = std::max(p->clean, static_cast<size_t>(r));
        p->cleanTo(n);
    }
    Page* raw = p.get();
    pages_.emplace(index, std::move(p));
    if (index == 0) firstPage_ = raw;
    lastIndex_ = index;
    lastPage_ = raw;
    return raw;
}

void Store::dropPage(std::unique_ptr<Page> p) {
    if (spare_.size() < kMaxDirtyPages + 1) spare_.push_back(std::move(p));
}

long long Store::readAt(void* buf, size_t n, uint64_t off) {
    if (!cached_) {
        const long long r = file_.readAt(buf, n, off);
        if (r < 0) err_ = file_.lastError();
        return r;
    }
    if (off >= logicalSize_) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, logicalSize_ - off));
    auto* out = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
        const uint64_t pos = off + done;
        const uint64_t index = pos / kPageSize;
        const size_t inPage = static_cast<size_t>(pos % kPageSize);
        const size_t chunk = std::min(n - done, kPageSize - inPage);
        if (auto it = pages_.find(index); it != pages_.end()) {
            it->second->cleanTo(inPage + chunk);
            std::memcpy(out + done, it->second->data.data() + inPage, chunk);
        } else {
            // Not cached: the disk has it, and what lies past the disk file is a hole.
            size_t fromDisk = 0;
            if (pos < diskSize_) {
                fromDisk = static_cast<size_t>(std::min<uint64_t>(chunk, diskSize_ - pos));
                const long long r = file_.readAt(out + done, fromDisk, pos);
                if (r < 0) {
                    err_ = file_.lastError();
                    return -1;
                }
                fromDisk = static_cast<size_t>(r);
            }
            std::memset(out + done + fromDisk, 0, chunk - fromDisk);
        }
        done += chunk;
    }
    return static_cast<long long>(n);
}

bool Store::writeAt(const void* buf, size_t n, uint64_t off) {
    if (!cached_) {
        const long long r = file_.writeAt(buf, n, off);
        if (r < 0 || static_cast<size_t>(r) != n) {
            err_ = file_.lastError() != 0 ? file_.lastError() : ENOSPC;
            return false;
        }
        return true;
    }
    const auto* in = static_cast<const char*>(buf);
    const size_t first = static_cast<size_t>(off % kPageSize);
    if (n <= kPageSize - first) {
        // Within one page: the usual case of the small writes of a value.
        bool ok = false;
        Page* p = page(off / kPageSize, ok);
        if (!ok) return false;
        p->cleanTo(first);
        std::memcpy(p->data.data() + first, in, n);
        p->clean = std::max(p->clean, first + n);
        if (!p->dirty) {
            p->dirty = true;
            ++dirtyPages_;
        }
        if (off + n > logicalSize_) logicalSize_ = off + n;
        return dirtyPages_ <= kMaxDirtyPages || flush();
    }
    size_t done = 0;
    while (done < n) {
        const uint64_t pos = off + done;
        const size_t inPage = static_cast<size_t>(pos % kPageSize);
        const size_t chunk = std::min(n - done, kPageSize - inPage);
        bool ok = false;
        Page* p = page(pos / kPageSize, ok);
        if (!ok) return false;
        p->cleanTo(inPage);
        std::memcpy(p->data.data() + inPage, in + done, chunk);
        p->clean = std::max(p->clean, inPage + chunk);
        if (!p->dirty) {
            p->dirty = true;
            ++dirtyPages_;
        }
        done += chunk;
        logicalSize_ = std::max(logicalSize_, pos + chunk);
    }
    if (dirtyPages_ > kMaxDirtyPages) return flush();
    return true;
}

char* Store::writableSpanOfPage(uint64_t off, size_t n) {
    const size_t first = static_cast<size_t>(off % kPageSize);
    if (!cached_ || n > kPageSize - first) return nullptr;
    const uint64_t index = off / kPageSize;
    // Flush before a new page would pass the limit: the caller writes
    // into the span after this returns, so there is no flushing afterwards.
    const bool cachedDirty = (lastPage_ && lastIndex_ == index && lastPage_->dirty) ||
                             (index == 0 && firstPage_ && firstPage_->dirty);
    if (!cachedDirty && dirtyPages_ >= kMaxDirtyPages && !flush()) return nullptr;
    bool ok = false;
    Page* p = page(index, ok);
    if (!ok) return nullptr;
    p->cleanTo(first);
    p->clean = std::max(p->clean, first + n);
    if (!p->dirty) {
        p->dirty = true;
        ++dirtyPages_;
    }
    if (off + n > logicalSize_) logicalSize_ = off + n;
    return p->data.data() + first;
}

bool Store::truncate(uint64_t len) {
    if (!cached_) {
        if (!file_.truncate(len)) {
            err_ = file_.lastError();
            return false;
        }
        return true;
    }
    if (len < diskSize_) {
        if (!file_.truncate(len)) {
            err_ = file_.lastError();
            return false;
        }
        diskSize_ = len;
    }
    // Pages past the cut go; the page holding the cut keeps zeros after it.
    for (auto it = pages_.begin(); it != pages_.end();) {
        const uint64_t start = it->first * kPageSize;
        if (start >= len) {
            if (it->second->dirty) --dirtyPages_;
            dropPage(std::move(it->second));
            it = pages_.erase(it);
            continue;
        }
        if (start + kPageSize > len) {
            Page& p = *it->second;
            p.clean = std::min(p.clean, static_cast<size_t>(len - start));
        }
        ++it;
    }
    logicalSize_ = len;
    lastPage_ = nullptr;
    if (len == 0) firstPage_ = nullptr;
    return true;
}

long long Store::sizeOnDisk() {
    const long long s = file_.size();
    if (s < 0) err_ = file_.lastError();
    return s;
}

bool Store::flush() {
    if (!cached_) return true;
    std::vector<uint64_t> dirty;
    dirty.reserve(dirtyPages_);
    for (const auto& [index, p] : pages_)
        if (p->dirty) dirty.push_back(index);
    std::sort(dirty.begin(), dirty.end());
    uint64_t bulkStart = UINT64_MAX, bulkEnd = 0;  // written pages past the header page
    // Pages that follow one another in the file go out in one write.
    std::vector<os::SysCalls::Piece> run;
    run.reserve(dirty.size());
    for (size_t k = 0; k < dirty.size();) {
        const uint64_t first = dirty[k];
        const uint64_t start = first * kPageSize;
        run.clear();
        size_t bytes = 0;
        for (; k < dirty.size() && dirty[k] == first + run.size() && dirty[k] * kPageSize < logicalSize_; ++k) {
            Page& p = *pages_.at(dirty[k]);
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kPageSize, logicalSize_ - dirty[k] * kPageSize));
            p.cleanTo(n);
            run.push_back({p.data.data(), n});
            bytes += n;
            if (n < kPageSize) {  // the end of the file: nothing follows
                ++k;
                break;
            }
        }
        if (run.empty()) {  // a page past the end of the file: nothing to write
            ++k;
            continue;
        }
        const long long r = file_.writePiecesAt(run.data(), run.size(), start);
        if (r < 0 || static_cast<size_t>(r) != bytes) {
            err_ = file_.lastError() != 0 ? file_.lastError() : ENOSPC;
            return false;
        }
        diskSize_ = std::max(diskSize_, start + bytes);
        const uint64_t bulkFrom = first == 0 ? kPageSize : start;  // the header page is left out
        if (start + bytes > bulkFrom) {
            bulkStart = std::min(bulkStart, bulkFrom);
            bulkEnd = std::max(bulkEnd, start + bytes);
        }
    }
    for (uint64_t index : dirty) {
        pages_.at(index)->dirty = false;
        --dirtyPages_;
    }
    if (diskSize_ != logicalSize_) {
        if (!file_.truncate(logicalSize_)) {
            err_ = file_.lastError();
            return false;
        }
        diskSize_ = logicalSize_;
    }
    // Values written in bulk go to disk while the next ones are put
    // together, not all at the closing sync. The header page, rewritten by
    // every flush, is left to that sync.
    if (bulkEnd > bulkStart) {
        file_.startWriteBack(bulkStart, bulkEnd - bulkStart);
        const uint64_t span = bulkEnd - bulkStart;
        if (bulkStart > kPageSize + span) file_.awaitWriteBack(kPageSize, bulkStart - kPageSize - span);
    }
    // Keep the first page: it holds the file header, which every write touches.
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (it->first == 0) {
            ++it;
            continue;
        }
        dropPage(std::move(it->second));
        it = pages_.erase(it);
    }
    lastPage_ = nullptr;
    return true;
}

bool Store::sync() {
    if (!flush()) return false;
    if (!file_.sync()) {
        err_ = file_.lastError();
        return false;
    }
    return true;
}

}  // namespace pelorix::memo
