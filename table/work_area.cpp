/*
 * Holds one open table: its data file, its memo file, the current record and the locks on it.
 * Navigation only sets recNo_ and clears bufValid_; the bytes are fetched by readRecord when
 * something looks at them, through a read-ahead window. A change is made in rec_ and marked by
 * changed_, and writeRecordNow sends it to the file before the position moves or a lock goes. An
 * exclusive table gathers writes in wb_ and writes its header late; a shared one writes both at
 * once, under locks, and takes its record count from the file length.
 */
#include "table/work_area.h"

#include "base/day_number.h"
#include "base/file_names.h"
#include "table/field_codec.h"
#include "table/table_errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace pelorix {

namespace {

// Checked after bytes are added, so the buffer can pass the limit by one write; the reserve calls
// therefore ask for the limit plus that write.
constexpr size_t kWriteBehindLimit = 1u << 20;  // flush pending record writes at 1 MiB
constexpr size_t kReadAhead = 128u << 10;       // read window of exclusive tables
constexpr size_t kSharedReadAhead = 256u << 10; // read window of a forward scan of a shared table

// MemoKind::None falls to ".fpt" with the default branch.
const char* memoExtension(MemoKind k) {
    switch (k) {
        case MemoKind::DBT: return ".dbt";
        case MemoKind::SMT: return ".smt";
        default: return ".fpt";
    }
}

// Releases the header/append lock when a scope is left, also by an exception.
struct HeaderLockGuard {
    // Whoever releases the lock by hand sets this to false first, so the destructor does not
    // release it again.
    bool active = false;
    std::function<void()> release;
    ~HeaderLockGuard() {
        if (active) release();
    }
};

}  // namespace

WorkArea::WorkArea(int number) : number_(number) {}

WorkArea::~WorkArea() = default;

// Puts the area in the state of an empty table at end of file. It also clears count_ and
// dataWritten_, so createTable and openTable set or recount those afterwards, and they point
// recAt_ at rec_ again once rec_ has its new size.
void WorkArea::resetState() {
    count_ = 0;
    recNo_ = 0;
    bof_ = eof_ = true;
    found_ = positioned_ = bufValid_ = changed_ = appended_ = hdrDirty_ = false;
    dataWritten_ = memoWritten_ = false;
    locked_.clear();
    fileLocked_ = headerLocked_ = false;
    wb_.clear();
    raLen_ = 0;
    recAt_ = rec_.data();
}

// visPtr_ holds pointers into fields_, so this must run again whenever fields_ is replaced or
// changes size; otherwise the pointers dangle.
void WorkArea::buildVisible() {
    for (FieldDesc& f : fields_) f.read = fieldReadOf(f);
    visPtr_.clear();
    for (int k : visible_) visPtr_.push_back(&fields_[static_cast<size_t>(k)]);
}

// The result is a 1-based position among the visible fields, 0 when none matches. With two fields
// of one name the first wins.
int WorkArea::fieldPos(std::string_view name) const {
    std::string n = upperAscii(trim(name));
    for (size_t k = 0; k < visible_.size(); ++k)
        if (upperAscii(fields_[static_cast<size_t>(visible_[k])].name) == n) return static_cast<int>(k + 1);
    return 0;
}

// ------------------------------------------------------------------ create / open / close

bool WorkArea::createTable(const std::string& name, std::vector<FieldDesc> fields, uint32_t recordLength,
                           bool hasMemo) {
    // Nothing is written until the file could be created; Retry at the error handler tries the
    // creation again, any other returned answer gives false. The table then stays open, exclusive
    // and writable.
    fileName_ = name;
    const auto path = resolvePath(name);
    for (;;) {
        int os = 0;
        file_ = os::File::create(path, os::Share::Exclusive, os);
        if (file_.valid()) break;
        if (tblerr::createFailed(name, os) == ErrorAnswer::Retry) continue;
        return false;
    }
    // Header and descriptors are built as one image and written in one call, so a short write is
    // noticed as a whole.
    const std::string bytes = buildNewTableFile(fields, recordLength, hasMemo, todayDay());
    const long long w = file_.writeAt(bytes.data(), bytes.size(), 0);
    if (w != static_cast<long long>(bytes.size())) {
        tblerr::writeFailed(name, os::osErrorCode(file_.lastError()));
        return false;
    }
    if (hasMemo) {
        memoName_ = withExtension(name, ".fpt");
        memo_ = MemoFile::create(memoName_);
        if (!memo_) {
            file_.close();
            return false;
        }
    }
    hdr_ = *parseHeader(bytes);
    hdr_.memoKind = hasMemo ? MemoKind::FPT : MemoKind::None;
    // The image of an empty table has one byte after the header, hence the minus one. Records
    // begin at that byte, and the first one written replaces it.
    hdr_.headerLength = static_cast<uint32_t>(bytes.size() - 1);
    hdrLen_ = hdr_.headerLength;
    recLen_ = recordLength;
    fields_ = std::move(fields);
    hasMemo_ = hasMemo;
    autoInc_ = hasStamp_ = false;
    visible_.clear();
    for (size_t k = 0; k < fields_.size(); ++k) {
        FieldDesc& f = fields_[k];
        // In memory the fields carry the flags a reopen would give them.
        f.flags = (f.type == 'G' || f.type == 'P' || f.type == 'Q' || f.type == 'W') ? kFlagBinary : 0;
        // Hidden fields stay in fields_, since their bytes are part of the record, but get no
        // visible position. With fields A, hidden, B, position 2 is B.
        if (f.type == '0') f.flags = kFlagHidden;
        else visible_.push_back(static_cast<int>(k));
        if (f.type == '+') autoInc_ = true;
        if (f.type == '@' || f.type == '=' || f.type == '^') hasStamp_ = true;
    }
    buildVisible();
    shared_ = false;
    readOnly_ = false;
    scheme_ = LockScheme::scheme3(false);
    resetState();
    dataWritten_ = true;  // the new file is flushed to disk when the table is closed
    rec_.assign(recLen_, 0);
    recAt_ = rec_.data();
    // A ready-made empty record, built once; appendInPlace copies it for each new record.
    blank_.assign(recLen_, 0);
    fillBlankRecord(blank_.data(), recLen_, fields_);
    count_ = 0;
    // With no records this ends in setPhantom: record number 1, both bof_ and eof_ true.
    goTop();
    return true;
}

// Opens in stages: file, header, descriptors, memo file, then buffers and position. A stage that
// fails after the data file is open closes it again before returning false. Retry repeats only the
// stage that failed, with the file still open.
bool WorkArea::openTable(const std::string& name, bool shared, bool readOnly) {
    fileName_ = name;
    shared_ = shared;
    readOnly_ = readOnly;
    const auto path = resolvePath(name);
    for (;;) {
        int os = 0;
        file_ = os::File::open(path, readOnly ? os::Access::ReadOnly : os::Access::ReadWrite,
                               shared ? os::Share::Shared : os::Share::Exclusive, os);
        if (file_.valid()) break;
        if (tblerr::openFailed(name, os) == ErrorAnswer::Retry) continue;
        return false;
    }
    // Header. Enciphered tables (0x06, 0x86, 0xE6, 0xF6) are recognised but
    // refused like an unknown version: the system never has their key.
    for (;;) {
        char buf[kHeaderSize];
        const long long r = file_.readAt(buf, kHeaderSize, 0);
        std::optional<HeaderInfo> h;
        // A file shorter than a header leaves h empty and is handled like a header that cannot be
        // parsed; the system error handed on is then 0, because no read failed.
        if (r == static_cast<long long>(kHeaderSize)) h = parseHeader(std::string_view(buf, kHeaderSize));
        if (h && !h->enciphered) {
            hdr_ = *h;
            break;
        }
        const int os = r < 0 ? os::osErrorCode(file_.lastError()) : 0;
        if (tblerr::badHeader(name, os) == ErrorAnswer::Retry) continue;
        file_.close();
        return false;
    }
    // Descriptors.
    DescriptorResult dr;
    for (;;) {
        const uint32_t slots = descriptorSlots(hdr_.headerLength);
        std::string buf(static_cast<size_t>(slots) * kDescriptorSize, '\0');
        // A header with no room for descriptors gives an empty buffer; it skips the read and
        // leaves the verdict to parseDescriptors.
        const long long r = buf.empty() ? 0 : file_.readAt(buf.data(), buf.size(), kHeaderSize);
        if (r != static_cast<long long>(buf.size())) {
            if (tblerr::descriptorsUnreadable(name) == ErrorAnswer::Retry) continue;
            file_.close();
            return false;
        }
        dr = parseDescriptors(buf, hdr_);
        if (dr.error != DescriptorError::None) {
            // The bytes were read but break a rule, so reading them again would not help: the
            // answer of the error handler is not looked at here.
            tblerr::descriptorRule(name);
            file_.close();
            return false;
        }
        break;
    }
    fields_ = std::move(dr.fields);
    recLen_ = dr.recordLength;
    hdrLen_ = hdr_.headerLength;
    hasMemo_ = dr.hasMemo;
    autoInc_ = dr.autoIncrement || hdr_.autoIncrement;
    hasStamp_ = false;
    visible_.clear();
    for (size_t k = 0; k < fields_.size(); ++k) {
        const FieldDesc& f = fields_[k];
        // A field is hidden either by its flag or by type '0', and either one alone is enough to
        // keep it out of the visible positions.
        if (!(f.flags & kFlagHidden) && f.type != '0') visible_.push_back(static_cast<int>(k));
        if (f.type == '@' || f.type == '=' || f.type == '^') hasStamp_ = true;
    }
    buildVisible();
    // The "DBFCDX" open clears the structural-index state; this layer never
    // attaches a ".cdx" file (it is never read), so the lock
    // scheme is always the record-relative variant.
    hdr_.structuralIndex = false;
    // A table whose fields need a memo file although its header names no kind is opened with
    // ".fpt"; the line after covers the reverse case for standard tables.
    if (hasMemo_ && hdr_.memoKind == MemoKind::None) hdr_.memoKind = MemoKind::FPT;  // driver default
    if (!hasMemo_ && hdr_.kind == TableKind::Standard) hdr_.memoKind = MemoKind::None;
    if (hasMemo_) {
        memoName_ = withExtension(name, memoExtension(hdr_.memoKind));
        memo_ = MemoFile::open(memoName_, hdr_.memoKind, shared, readOnly);
        if (!memo_) {
            file_.close();
            return false;
        }
    }
    scheme_ = LockScheme::scheme3(false);
    // Must come before recount, because it sets count_ to 0.
    resetState();
    rec_.assign(recLen_, 0);
    recAt_ = rec_.data();
    blank_.assign(recLen_, 0);
    fillBlankRecord(blank_.data(), recLen_, fields_);
    // The count comes from the length of the file, not from the number stored in its header.
    recount();
    goTop();
    return true;
}

// The pending record is written while its lock is still held, then the locks go, then header and
// sync follow. Does nothing when no file is open, so a second call is harmless.
void WorkArea::close() {
    if (!file_.valid()) return;
    try {
        flushRecord();
        unlockAll();
        if (hdrDirty_) writeHeader();
        commit();
    } catch (...) {
        // An error handler may throw out of any step above. The files are let go and the state is
        // reset first, so the area does not stay half open, and the error then travels on.
        memo_.reset();
        file_.close();
        resetState();
        throw;
    }
    memo_.reset();
    file_.close();
    resetState();
}

// ------------------------------------------------------------------ data file I/O

void WorkArea::writeData(const char* buf, size_t n, uint64_t off) {
    // keep the read-ahead window in step with the file
    if (raLen_ > 0 && off < raStart_ + raLen_ && off + n > raStart_) {
        // Only the overlap is copied. With a window over 1000..1400 and a write over 1300..1500, b
        // is 1300 and e is 1400, so the first 100 bytes of buf land at offset 300 of the window.
        const uint64_t b = std::max(off, raStart_);
        const uint64_t e = std::min<uint64_t>(off + n, raStart_ + raLen_);
        std::memcpy(ra_.data() + (b - raStart_), buf + (b - off), static_cast<size_t>(e - b));
    }
    // Shared tables are not buffered: other processes must find the bytes in the file once the
    // lock on the record is released.
    if (shared_) {
        const long long w = file_.writeAt(buf, n, off);
        if (w != static_cast<long long>(n)) tblerr::writeFailed(fileName_, os::osErrorCode(file_.lastError()));
        return;
    }
    // Three cases: the write continues the buffer, lies wholly inside it, or neither. In the last
    // case, a partial overlap included, the old buffer goes to the file first, so that the newer
    // bytes win.
    const uint64_t wbEnd = wbStart_ + wb_.size();
    if (!wb_.empty() && off == wbEnd) {
        wb_.insert(wb_.end(), buf, buf + n);
    } else if (!wb_.empty() && off >= wbStart_ && off + n <= wbEnd) {
        std::memcpy(wb_.data() + (off - wbStart_), buf, n);
    } else {
        flushWriteBehind();
        if (wb_.capacity() < kWriteBehindLimit + n) wb_.reserve(kWriteBehindLimit + n);
        wbStart_ = off;
        wb_.assign(buf, buf + n);
    }
    if (wb_.size() >= kWriteBehindLimit) flushWriteBehind();
}

// Anything that reads the file or asks its size on an exclusive table needs this first, since
// buffered records are not in the file yet.
void WorkArea::flushWriteBehind() {
    if (wb_.empty()) return;
    const size_t n = wb_.size();
    const long long w = file_.writeAt(wb_.data(), n, wbStart_);
    // Emptied before the result is checked, because the error handler may throw and would
    // otherwise leave the written-out bytes in the buffer. wbStart_ and n still describe them
    // below.
    wb_.clear();
    if (w != static_cast<long long>(n)) {
        tblerr::writeFailed(fileName_, os::osErrorCode(file_.lastError()));
        return;
    }
    // A full buffer is a table being written in bulk: its pages go to disk
    // while the next records are put together, not all at the closing sync.
    if (n >= kWriteBehindLimit) {
        // For a 1 MiB buffer written at 3 MiB, write-back starts for 3..4 MiB and the wait covers
        // 0..2 MiB, so the stretch 2..3 MiB may still be under way.
        file_.startWriteBack(wbStart_, n);
        // ...and at most one buffer of them is still on its way there.
        if (wbStart_ > n) file_.awaitWriteBack(0, wbStart_ - n);
    }
}

// Serves a read from the window when it lies there whole, else refills the window around it. False
// means the bytes could not be had in full; readRecord decides whether that is a vanished record
// or a read error.
bool WorkArea::readData(char* buf, size_t n, uint64_t off) {
    // A read that starts where the last one ended counts as a scan. On a shared table only such a
    // read is worth a window, so a jump costs one small read and the next record in order fills
    // the window.
    const bool scanGoesOn = off == scanNext_;
    scanNext_ = off + n;
    if (inWindow(off, n)) {
        std::memcpy(buf, ra_.data() + (off - raStart_), n);
        return true;
    }
    if (shared_ && !scanGoesOn) {
        // A record looked at on its own: no window for it. The memo values
        // it names are read no earlier than it.
        if (memo_) memo_->dropReadCache();
        return file_.readAt(buf, n, off) == static_cast<long long>(n);
    }
    // Records still waiting in wb_ must be in the file before the window is taken from it.
    if (!shared_) flushWriteBehind();
    // A record longer than the usual window enlarges it, so that one refill can always hold the
    // whole request.
    const size_t window = std::max(shared_ ? kSharedReadAhead : kReadAhead, n);
    uint64_t start = off;
    // reading backwards: let the window end at this record
    if (!shared_ && raLen_ > 0 && off < raStart_ && off + n >= raStart_ && off + n > window) {
        // With 100-byte records, a read at 300000 and a window of 131072 bytes, s is 169028, so
        // the window ends with this record and the ones before it are already there. The condition
        // above keeps the subtraction from going below zero, and hdrLen_ keeps the header out.
        const uint64_t s = off + n - window;
        start = std::max<uint64_t>(s, hdrLen_);
    }
    if (ra_.size() < window) ra_.resize(window);
    const long long r = file_.readAt(ra_.data(), window, start);
    raLen_ = r > 0 ? static_cast<size_t>(r) : 0;
    raStart_ = start;
    if (shared_) {
        // Only the records counted when the window was read: one appended
        // since is read from the file once a recount has found it, never
        // from bytes taken while it may have been half written.
        const uint64_t known = recordOffset(count_ + 1);
        // Gives 0 when the window starts at or behind the end of the counted records; the check
        // below then answers false and the caller recounts.
        raLen_ = known > start ? static_cast<size_t>(std::min<uint64_t>(raLen_, known - start)) : 0;
        // The memo values these records name are read no earlier than the records.
        if (memo_) memo_->dropReadCache();
    }
    if (off + n > raStart_ + raLen_) return false;
    std::memcpy(buf, ra_.data() + (off - raStart_), n);
    return true;
}

// ------------------------------------------------------------------ record count and header

void WorkArea::recount() {
    // The count is derived from the file length, so buffered records have to be in the file to be
    // counted.
    if (!shared_) flushWriteBehind();
    const long long size = file_.size();
    // When the size cannot be had, the count known so far is kept.
    if (size < 0) return;
    count_ = recordsFromLength(static_cast<uint64_t>(size), hdrLen_, recLen_);
}

// Other processes can append to a shared table at any time, so it is counted afresh. An exclusive
// table keeps its own count, which also includes an appended record not yet written.
int64_t WorkArea::recCount() {
    if (shared_) recount();
    return count_;
}

// Waits for the lock, unlike record and file locks, which give up at once. It is held just for the
// short stretch of an append or a header update.
void WorkArea::lockHeaderWait() {
    const LockRange h = scheme_.header();
    file_.lock(h.offset, h.length, os::LockKind::Write, true);
    headerLocked_ = true;
}

void WorkArea::unlockHeader() {
    if (!headerLocked_) return;
    const LockRange h = scheme_.header();
    file_.unlock(h.offset, h.length);
    headerLocked_ = false;
}

// Writes the header with the current count and today's date. Besides commit and close,
// writeRecordNow calls it for shared tables, which can happen inside append while the header lock
// is already held.
void WorkArea::writeHeader() {
    if (readOnly_) {
        tblerr::writeNotAllowed();
        return;
    }
    HeaderLockGuard guard;
    if (shared_) {
        // Locks only when the caller has not, and releases only what was locked here. Releasing
        // the lock of append early would let another process take the same record number.
        if (!headerLocked_) {
            lockHeaderWait();
            guard.active = true;
            guard.release = [this] { unlockHeader(); };
        }
        // Counted under the lock, so the number written includes what other processes have
        // appended.
        recount();
    } else {
        flushWriteBehind();
        // End of the last record. With a header of 97 bytes and 3 records of 20, end is 157: an
        // end mark goes to offset 157 and the file is cut to 158 bytes. This runs only when the
        // file reaches past its records.
        const uint64_t end = hdrLen_ + static_cast<uint64_t>(count_) * recLen_;
        const long long size = file_.size();
        if (size > static_cast<long long>(end)) {
            const char eofByte = 0x1A;
            if (file_.writeAt(&eofByte, 1, end) != 1)
                tblerr::writeFailed(fileName_, os::osErrorCode(file_.lastError()));
            file_.truncate(end + 1);
            // The window may hold bytes that were just cut off or overwritten by the end mark.
            dropReadAhead();
        }
    }
    const auto h = buildHeader(hdr_.raw, hdr_.kind, hasMemo_, hdr_.memoKind, autoInc_, hdr_.structuralIndex,
                               static_cast<uint32_t>(count_), hdrLen_, recLen_, todayDay());
    const long long w = file_.writeAt(h.data(), h.size(), 0);
    // hdr_.raw is the base of the next header built, so it takes over the new bytes only once they
    // are in the file.
    if (w == static_cast<long long>(h.size())) hdr_.raw = h;
    dataWritten_ = true;
    hdrDirty_ = false;
    // Unlocked before a failure is reported: the error handler may take long or throw, and other
    // processes should not wait for it.
    if (guard.active) {
        guard.active = false;
        unlockHeader();
    }
    if (w != static_cast<long long>(h.size())) tblerr::writeFailed(fileName_, os::osErrorCode(file_.lastError()));
}

// ------------------------------------------------------------------ record buffer

void WorkArea::setPhantom() {
    // The position after the last record: number count_ + 1, with a blank buffer that counts as
    // read. Both ends are flagged here; callers that moved in one direction correct bof_
    // afterwards.
    recNo_ = count_ + 1;
    positioned_ = false;
    bof_ = eof_ = true;
    blankRecord();
    bufValid_ = true;
}

// Makes recAt_ point at the bytes of the current record, reading at most once per position.
// bufValid_ is set on each path, a failed read included, so that the same error is not raised
// again by the next look.
void WorkArea::readRecord() {
    if (bufValid_) return;
    if (!positioned_) {
        blankRecord();
        bufValid_ = true;
        return;
    }
    // The record lies behind the count last taken, so the file is asked again before it is treated
    // as missing.
    if (shared_ && recNo_ > count_) {
        recount();
        if (recNo_ > count_) {
            setPhantom();
            return;
        }
    }
    const uint64_t off = recordOffset(recNo_);
    if (inWindow(off, recLen_)) {
        // What readData does for it, without the copy (see recAt_).
        scanNext_ = off + recLen_;
        // Points into the window instead of copying. Such bytes must not be changed in place,
        // which is why prepareFirstChange calls ownRecord before anything writes to rec_.
        recAt_ = ra_.data() + (off - raStart_);
        bufValid_ = true;
        return;
    }
    // Moved off the window before readData, which refills it and may reallocate it.
    recAt_ = rec_.data();
    if (!readData(rec_.data(), recLen_, off)) {
        // On a shared table a short read can mean that the file has become shorter. That is end of
        // file, not an error, when the new count no longer reaches the record.
        if (shared_) {
            recount();
            if (recNo_ > count_) {
                setPhantom();
                return;
            }
        }
        blankRecord();
        bufValid_ = true;
        tblerr::readFailed(fileName_, os::osErrorCode(file_.lastError()));
        return;
    }
    bufValid_ = true;
}

// Fills the automatic stamps right before a record is written. Day and milliseconds are fetched
// once, so all time stamps of one record agree; each takes two 4-byte little-endian numbers.
void WorkArea::updateStampFields() {
    int32_t day = 0, ms = 0;
    bool haveNow = false;
    bool haveVersion = false;
    uint64_t version = 0;
    for (const FieldDesc& f : fields_) {
        unsigned char* p = reinterpret_cast<unsigned char*>(rec_.data()) + f.offset;
        if (f.type == '@' || f.type == '=') {
            if (!haveNow) nowLocal(day, ms), haveNow = true;
            putLE(p, static_cast<uint32_t>(day), 4);
            putLE(p + 4, static_cast<uint32_t>(ms), 4);
        } else if (f.type == '^') {
            if (!haveVersion) {
                // one new value per record write, kept in the first "^" descriptor
                HeaderLockGuard guard;
                // Reading the counter, raising it and writing it back must not interleave with
                // another process, or two records would get the same version. The lock is skipped
                // when append already holds it.
                if (shared_ && !headerLocked_) {
                    lockHeaderWait();
                    guard.active = true;
                    guard.release = [this] { unlockHeader(); };
                }
                unsigned char b[8] = {};
                const uint64_t at = kHeaderSize + uint64_t{f.index} * kDescriptorSize + 24;
                if (file_.readAt(b, 8, at) == 8) {
                    version = 0;
                    // Little-endian, highest byte last: the bytes 05 01 followed by zeros give
                    // 261, so this record gets 262.
                    for (int k = 7; k >= 0; --k) version = (version << 8) | b[k];
                }
                ++version;
                putLE(b, version, 8);
                // Each "^" descriptor receives the new value, so whichever is read first next time
                // gives the same counter.
                for (const FieldDesc& g : fields_)
                    if (g.type == '^')
                        file_.writeAt(b, 8, kHeaderSize + uint64_t{g.index} * kDescriptorSize + 24);
                haveVersion = true;
            }
            putLE(p, version, 8);
        }
    }
}

// Gives a new record its counter values. Append calls it with the header lock held on a shared
// table, so no two processes draw the same number.
void WorkArea::fillAutoIncrement() {
    for (const FieldDesc& f : fields_) {
        const bool flagged = (f.flags & kFlagAutoInc) && (f.type == 'I' || f.type == 'N');
        if (f.type != '+' && !flagged) continue;
        unsigned char d[5] = {};
        // Bytes 19..22 of the descriptor hold the next value, byte 23 the step. With 41 and step 1
        // the record gets 41 and the descriptor 42.
        const uint64_t at = kHeaderSize + uint64_t{f.index} * kDescriptorSize + 19;
        if (file_.readAt(d, 5, at) != 5) continue;
        const uint32_t next = getLE(d, 4);
        const uint32_t step = d[4];
        // Type 'N' is stored as decimal text, the other types as a little-endian binary number of
        // the field's width.
        if (f.type == 'N') {
            formatNumber(Number::integer(next), f.len, f.dec, rec_.data() + f.offset);
        } else if (f.len <= 8) {
            putLE(reinterpret_cast<unsigned char*>(rec_.data()) + f.offset, next, static_cast<int>(f.len));
        }
        if (!readOnly_) {
            putLE(d, static_cast<uint32_t>(next + step), 4);
            file_.writeAt(d, 4, at);
        }
    }
}

// The stamps go in first, because they alter the buffer that is written. The data goes before the
// header, because a shared table's header count is taken from the file length, which must already
// include an appended record.
void WorkArea::writeRecordNow() {
    if (hasStamp_) updateStampFields();
    writeData(rec_.data(), recLen_, recordOffset(recNo_));
    changed_ = false;
    dataWritten_ = true;
    if (appended_) {
        hdrDirty_ = true;
        appended_ = false;
    }
    // An exclusive table leaves the header to commit or close, which saves one header write per
    // record.
    if (shared_ && hdrDirty_) writeHeader();
}

// Gatekeeper of a change: the table must be writable and, when shared, the record or the whole
// file locked. Only after that is the buffer made changeable and marked, so a refusal leaves the
// record untouched.
bool WorkArea::prepareFirstChange() {
    if (readOnly_) {
        tblerr::writeNotAllowed();
        return false;
    }
    if (shared_ && !fileLocked_ && !isLocked(recNo_)) {
        tblerr::lockRequired();
        return false;
    }
    ownRecord();
    changed_ = true;
    return true;
}

// ------------------------------------------------------------------ navigation

void WorkArea::goTo(int64_t n) {
    // The pending change belongs to the present recNo_ and has to be written before the number
    // changes.
    flushRecord();
    // A shared table's window serves a forward scan only (see work_area.h).
    if (shared_ && n != recNo_ + 1) dropReadAhead();
    // Only a target behind the known count needs a fresh one: another process may have appended
    // it.
    if (shared_ && n > count_) recount();
    found_ = false;
    // Any other number, 0 and negative ones included, ends at the blank position after the last
    // record.
    if (n >= 1 && n <= count_) {
        recNo_ = n;
        positioned_ = true;
        bof_ = eof_ = false;
        // The record is not read yet; moving over records without looking at them costs no read.
        bufValid_ = false;
    } else {
        setPhantom();
    }
}

void WorkArea::goTop() { goTo(1); }

// The count is refreshed so that the last record is the newest one of any process. An empty table
// gives goTo(0), which ends at end of file.
void WorkArea::goBottom() {
    flushRecord();
    if (shared_) recount();
    goTo(count_);
}

// A skip by 0 is a real move: it writes a pending change and has the record read again.
void WorkArea::skipOther(int64_t n) {
    if (n == 0) {
        goTo(recNo_);
        return;
    }
    if (n > 0) {
        goTo(recNo_ + n);
        // Running past the end goes through setPhantom, which flags both ends; a forward move must
        // leave only eof_ set.
        bof_ = false;
        return;
    }
    // From record 3, a skip of -2 reaches record 1 as an ordinary move, while -3 or less stops at
    // record 1 with bof_ set. In an empty table eof_ stays true as well.
    if (-n >= recNo_) {
        goTo(1);
        bof_ = true;
        eof_ = !positioned_;
        return;
    }
    goTo(recNo_ + n);
}

bool WorkArea::deleted() {
    readRecord();
    return recAt_[0] == '*';
}

// ------------------------------------------------------------------ append, commit

bool WorkArea::append(bool releaseLocks) {
    flushRecord();
    if (readOnly_) {
        tblerr::writeNotAllowed();
        return false;
    }
    HeaderLockGuard guard;
    if (shared_) {
        // Held from the count until the new record is in the file. Without it two processes could
        // both count 10 records and both write number 11.
        lockHeaderWait();
        guard.active = true;
        guard.release = [this] { unlockHeader(); };
        recount();
        const int64_t newRec = count_ + 1;
        // A file lock, or a lock already held on that number, covers the new record. Otherwise it
        // is locked without waiting; with releaseLocks false the earlier record locks are kept
        // beside it.
        if (!fileLocked_ && !isLocked(newRec)) {
            if (releaseLocks) unlockRecords();
            const LockRange r = scheme_.record(static_cast<uint64_t>(newRec), hdrLen_, recLen_);
            if (!file_.lock(r.offset, r.length, os::LockKind::Write, false)) {
                // The header lock goes before the error is reported, so that others can append
                // while the handler runs.
                guard.active = false;
                unlockHeader();
                tblerr::appendLockFailed(fileName_);
                return false;
            }
            locked_.push_back(newRec);
        }
    }
    blankRecord();
    // Has to follow blankRecord, which would wipe the numbers.
    if (autoInc_) fillAutoIncrement();
    positioned_ = appended_ = changed_ = bufValid_ = true;
    hdrDirty_ = true;
    ++count_;
    recNo_ = count_;
    eof_ = bof_ = found_ = false;
    // Written at once, though still blank, so that the file grows before the header lock goes and
    // the next process counts this record. On an exclusive table it stays pending and is written
    // with its field values in one go.
    if (shared_) {
        flushRecord();
        guard.active = false;
        unlockHeader();
    }
    return true;
}

// Fast append for bulk writing: the new record is laid out blank in the write buffer and the
// caller fills it there. The pointer holds only until the next operation that touches the buffer.
// Shared, read-only, stamped and counting tables get nullptr, because they need the steps of
// append.
char* WorkArea::appendInPlace() {
    if (shared_ || readOnly_ || hasStamp_ || autoInc_) return nullptr;
    flushRecord();
    const uint64_t off = recordOffset(count_ + 1);
    // Bytes of the read-ahead window past the last record (an end mark read
    // with them) would no longer be those of the file.
    if (raLen_ > 0 && raStart_ + raLen_ > off) dropReadAhead();
    // The buffer is written out at its limit here rather than after the
    // record that reaches it: the record is still being filled then.
    if (wb_.empty() || off != wbStart_ + wb_.size() || wb_.size() >= kWriteBehindLimit) {
        flushWriteBehind();
        // Room for a full buffer plus one record, so that adding a record below the limit does not
        // move the buffer.
        if (wb_.capacity() < kWriteBehindLimit + recLen_) wb_.reserve(kWriteBehindLimit + recLen_);
        wbStart_ = off;
    }
    const size_t at = wb_.size();
    wb_.insert(wb_.end(), blank_.begin(), blank_.end());
    ++count_;
    recNo_ = count_;
    // The record as written: unread, so a look at it reads the file after
    // the buffer has gone there.
    positioned_ = true;
    bufValid_ = changed_ = appended_ = false;
    eof_ = bof_ = found_ = false;
    hdrDirty_ = dataWritten_ = true;
    return wb_.data() + at;
}

// The order matters: writing the record can make the header dirty, and writing either can fill the
// buffer, so the buffer is emptied after both and the sync comes last. The memo file is synced
// only if it was written to.
void WorkArea::commit() {
    flushRecord();
    if (hdrDirty_) writeHeader();
    flushWriteBehind();
    // A table the disk did not take is a failed write, not a commit.
    if (dataWritten_ && !file_.sync()) tblerr::writeFailed(fileName_, os::osErrorCode(file_.lastError()));
    if (memoWritten_ && memo_) memo_->commit();
    dataWritten_ = memoWritten_ = false;
}

// ------------------------------------------------------------------ fields

void WorkArea::formatMemoRef(uint32_t block, char* field, uint32_t len) {
    if (len == 10 && lastRef_.block != 0 && block > lastRef_.block && block - lastRef_.block < 10) {
        // Values appended one after another lie a few blocks apart: the
        // reference before, plus the step, digit by digit from the right.
        // The text is copied whole first and then changed byte by byte in
        // both places: a wide load right after small stores to the same
        // bytes would wait for them.
        char* const text = lastRef_.text;
        // lastRef_.text must always be the text of lastRef_.block, so each digit below is changed
        // in both places.
        std::memcpy(field, text, 10);
        unsigned carry = block - lastRef_.block;
        lastRef_.block = block;
        if (text[9] + carry <= '9') {  // most steps: the last digit alone
            text[9] = field[9] = static_cast<char>(text[9] + carry);
            return;
        }
        // The last digit wraps and one is carried: the 9s before it become
        // 0s, and the digit before those grows by one (a blank, a leading
        // zero, becomes 1). The carry stops within the ten bytes, the block
        // number having at most ten digits.
        text[9] = field[9] = static_cast<char>(text[9] + carry - 10);
        // From 98 with a step of 3, the last digit becomes 1, the 9 becomes 0 and the blank before
        // it 1, giving 101. From 128 the loop does not run and the 2 becomes 3, giving 131.
        size_t k = 8;
        while (k > 0 && text[k] == '9') {
            text[k] = field[k] = '0';
            --k;
        }
        text[k] = field[k] = text[k] == ' ' ? '1' : static_cast<char>(text[k] + 1);
        return;
    }
    if (len == 4 || len == 10) {
        MemoFile::formatReference(block, field, len);
        if (len == 10) {
            std::memcpy(lastRef_.text, field, 10);
            lastRef_.block = block;
        }
        return;
    }
    // odd reference widths of foreign files: right-aligned decimal text
    std::memset(field, ' ', len);
    // Reference 0 means no value and stays all blanks.
    if (block == 0) return;
    char tmp[16];
    int n = 0;
    // Digits come out lowest first and are placed from the right: 1234 in a field of 6 becomes two
    // blanks and 1234.
    for (uint32_t b = block; b > 0; b /= 10) tmp[n++] = static_cast<char>('0' + b % 10);
    for (int k = 0; k < n && k < static_cast<int>(len); ++k) field[len - 1 - k] = tmp[k];
}

// Nil stands for an unknown position, an unusable reference or an unreadable type. A memo field
// without a value, or without a memo file, gives an empty text instead.
Value WorkArea::getFieldSlow(int pos) {
    const FieldDesc* f = visibleField(pos);
    if (!f) return Value();
    ensureRecord();
    if (f->memo) {
        const std::string_view ref(recAt_ + f->offset, f->len);
        const auto block = MemoFile::parseReference(ref, fileName_);
        if (!block) return Value();
        if (*block == 0 || !memo_) return Value(std::string());
        return memo_->read(*block);
    }
    if (!f->readable) {
        tblerr::dataType(f->name);
        return Value();
    }
    bool ok = true;
    return decodeField(*f, recAt_, hdr_.kind, ok);  // built in place: no copy of the value
}

// False means nothing was stored: an unknown position, Nil, a missing lock or a value that does
// not fit the field. At end of file the value is dropped and the answer is still true.
bool WorkArea::storeField(int pos, const Value& v) {
    const FieldDesc* f = visibleField(pos);
    if (!f || v.isNil()) return false;
    ensureRecord();
    if (!positioned_) return true;
    if (!prepareChange()) return false;
    if (f->memo) {
        if (!v.isText() || !memo_) {
            tblerr::dataType(f->name);
            return false;
        }
        char* field = rec_.data() + f->offset;
        const auto old = MemoFile::parseReference(std::string_view(field, f->len), fileName_);
        if (!old) return false;
        // The memo file gets the old block number along with the text and answers with the block
        // that now holds the value; only then is the reference in the record changed, so a failed
        // write leaves the old one standing.
        const auto block = memo_->write(*old, v.text());
        // Set before the result is checked, as a failed write may have put something in the file.
        memoWritten_ = true;
        if (!block) return false;
        formatMemoRef(*block, field, f->len);
        return true;
    }
    switch (encodeField(*f, v, rec_.data(), hdr_.kind)) {
        case PutResult::Ok: return true;
        case PutResult::TypeError: tblerr::dataType(f->name); return false;
        case PutResult::WidthError: tblerr::dataWidth(f->name); return false;
        case PutResult::Refused: return false;
    }
    return false;
}

namespace {
constexpr size_t kMemoPiece = 64 * 1024;
}  // namespace

std::optional<MemoValueInfo> WorkArea::memoInfo(int pos) {
    const FieldDesc* f = visibleField(pos);
    if (!f || !f->memo) return std::nullopt;
    ensureRecord();
    const auto block = MemoFile::parseReference(std::string_view(recAt_ + f->offset, f->len), fileName_);
    if (!block) return std::nullopt;
    // An empty value is answered with a default MemoValueInfo, so a caller can tell it from
    // nullopt, the unreadable case.
    if (*block == 0 || !memo_) return MemoValueInfo{};
    return memo_->info(*block);
}

// Hands on the text in order: a value of 150000 bytes arrives as 65536, 65536 and 18928. The
// pieces share memoPiece_, so the sink must copy what it wants to keep and must not start another
// such read on this area.
bool WorkArea::readMemoText(const MemoValueInfo& info, const std::function<bool(std::string_view)>& sink) {
    if (info.length == 0) return true;
    if (!memo_) return false;
    // One buffer for every value read: no allocation per value.
    std::vector<char>& buf = memoPiece_;
    buf.resize(static_cast<size_t>(std::min<uint64_t>(info.length, kMemoPiece)));
    for (uint64_t done = 0; done < info.length;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(info.length - done, buf.size()));
        if (!memo_->readBytes(info.offset + done, buf.data(), n)) return false;
        if (!sink(std::string_view(buf.data(), n))) return false;
        done += n;
    }
    return true;
}

// Copies a text value between areas in pieces, with the same checks and the same answer at end of
// file as storeField. A value that is not text goes through storeField whole.
bool WorkArea::copyMemoFrom(int pos, WorkArea& src, int srcPos) {
    const FieldDesc* f = visibleField(pos);
    if (!f || !f->memo) return false;
    const auto info = src.memoInfo(srcPos);
    if (!info) return false;
    if (!info->text || !src.memo_) return storeField(pos, src.getField(srcPos));
    ensureRecord();
    if (!positioned_) return true;
    if (!prepareChange()) return false;
    if (!memo_) {
        tblerr::dataType(f->name);
        return false;
    }
    char* field = rec_.data() + f->offset;
    const auto old = MemoFile::parseReference(std::string_view(field, f->len), fileName_);
    if (!old) return false;
    // A buffer of its own, so memoPiece_ of either area stays untouched.
    std::vector<char> buf(static_cast<size_t>(std::min<uint64_t>(info->length, kMemoPiece)));
    uint64_t done = 0;
    const auto block = memo_->writeFrom(*old, info->length, [&](uint64_t remaining) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, buf.size()));
        // An empty piece tells writeFrom that the source could not be read. Otherwise done moves
        // on by the bytes handed over, so the next call continues behind them.
        if (!src.memo_->readBytes(info->offset + done, buf.data(), n)) return std::string_view();
        done += n;
        return std::string_view(buf.data(), n);
    });
    memoWritten_ = true;
    if (!block) return false;
    formatMemoRef(*block, field, f->len);
    return true;
}

// Unlike storeField it raises no error for a wrong type or width but returns it. Refused from
// prepareChange has already been reported.
PutResult WorkArea::putText(int pos, std::string_view text, TextForm form) {
    const FieldDesc* f = visibleField(pos);
    if (!f) return PutResult::TypeError;
    ensureRecord();
    if (!positioned_) return PutResult::Ok;
    if (!prepareChange()) return PutResult::Refused;
    return putTextInto(rec_.data(), *f, text, form);
}

// Works on the record it is given, so it makes no checks for locks or position; those are up to
// the caller.
PutResult WorkArea::putMemoTextInto(char* rec, const FieldDesc& f, std::string_view text) {
    if (!memo_) return PutResult::TypeError;
    char* p = rec + f.offset;
    // A new record's reference is blanks, which name no value: it is told
    // here, without a call that hands back an optional through memory.
    uint32_t oldBlock = 0;
    if (f.len != 10 || std::memcmp(p, "          ", 10) != 0) {
        const auto old = MemoFile::parseReference(std::string_view(p, f.len), fileName_);
        if (!old) return PutResult::Refused;
        oldBlock = *old;
    }
    // No value before and none now: the reference stays blank and the memo file is not touched.
    if (oldBlock == 0 && text.empty()) return PutResult::Ok;
    const auto block = memo_->write(oldBlock, text);
    memoWritten_ = true;
    if (!block) return PutResult::Refused;
    formatMemoRef(*block, p, f.len);
    return PutResult::Ok;
}

PutResult WorkArea::putDateInto(char* rec, const FieldDesc& f, std::string_view text, TextForm form) {
    if (f.type != 'D' || f.len != 8) return PutResult::TypeError;
    putDateOfType(rec, f, text, form);
    return PutResult::Ok;
}

// The type is checked before the record is touched, so a wrong field does not mark it as changed.
PutResult WorkArea::putLogical(int pos, bool v) {
    const FieldDesc* f = visibleField(pos);
    if (!f || f->type != 'L') return PutResult::TypeError;
    ensureRecord();
    if (!positioned_) return PutResult::Ok;
    if (!prepareChange()) return PutResult::Refused;
    return putLogicalInto(rec_.data(), *f, v);
}

// The deletion mark is the first byte of the record and goes through the same checks as a field.
// At end of file the answer is false, where storeField says true.
bool WorkArea::setDeleted(bool del) {
    readRecord();
    if (!positioned_) return false;
    if (!prepareChange()) return false;
    rec_[0] = del ? '*' : ' ';
    return true;
}

// The view may point into the read-ahead window or into rec_, so the next move, read or change can
// invalidate it. At end of file it shows the blank record.
std::string_view WorkArea::recordBytes() {
    readRecord();
    return std::string_view(recAt_, recLen_);
}

std::string_view WorkArea::fieldBytes(int pos) {
    const FieldDesc* f = visibleField(pos);
    if (!f) return {};
    readRecord();
    return std::string_view(recAt_ + f->offset, f->len);
}

// Takes over the bytes as they are, deletion mark included. Time and version stamps among them do
// not survive, as writeRecordNow sets those anew.
bool WorkArea::putRecordBytes(std::string_view bytes) {
    if (bytes.size() != recLen_) return false;
    readRecord();
    if (!positioned_) return false;
    if (!prepareChange()) return false;
    std::memcpy(rec_.data(), bytes.data(), recLen_);
    return true;
}

// ------------------------------------------------------------------ locks

bool WorkArea::isLocked(int64_t r) const { return std::find(locked_.begin(), locked_.end(), r) != locked_.end(); }

void WorkArea::afterLock() {
    // What is read under the new lock comes from the file (the window may be older).
    dropReadAhead();
    // The buffer holds a change not yet written; reading the record again would lose it.
    if (changed_) return;
    if (positioned_) {
        bufValid_ = false;
    } else {
        // re-position, which reads the record if another process appended it
        if (shared_ && recNo_ > count_) recount();
        // With 10 records the blank position is 11. If another process has appended a record
        // since, the area now stands on a real record 11 and reads it.
        if (recNo_ >= 1 && recNo_ <= count_) {
            positioned_ = true;
            bof_ = eof_ = false;
            bufValid_ = false;
        } else {
            setPhantom();
        }
    }
}

// Holds one record at a time: earlier record locks are released first, even one on this same
// record. It does not wait, and false means another holder has it. At end of file the number
// locked is that of the record to come.
bool WorkArea::lockRecord() {
    if (!shared_) return true;
    if (fileLocked_) return true;
    unlockRecords();
    const LockRange r = scheme_.record(static_cast<uint64_t>(recNo_), hdrLen_, recLen_);
    if (!file_.lock(r.offset, r.length, os::LockKind::Write, false)) return false;
    locked_.push_back(recNo_);
    afterLock();
    return true;
}

// The record locks are given up before the file lock is tried, so after a false answer the area
// holds no lock at all.
bool WorkArea::lockFile() {
    if (!shared_) return true;
    if (fileLocked_) return true;
    unlockRecords();
    const LockRange r = scheme_.file();
    fileLocked_ = file_.lock(r.offset, r.length, os::LockKind::Write, false);
    if (fileLocked_) afterLock();
    return fileLocked_;
}

void WorkArea::unlockRecords() {
    if (locked_.empty()) return;
    // The change is written while the lock still protects it; afterwards another process could
    // alter the record in between and be overwritten.
    flushRecord();
    for (int64_t r : locked_) {
        const LockRange lr = scheme_.record(static_cast<uint64_t>(r), hdrLen_, recLen_);
        file_.unlock(lr.offset, lr.length);
    }
    locked_.clear();
}

void WorkArea::unlockAll() {
    if (!shared_) return;
    unlockRecords();
    if (fileLocked_) {
        // Needed here too, because unlockRecords returns without writing when no single record is
        // locked.
        flushRecord();
        const LockRange r = scheme_.file();
        file_.unlock(r.offset, r.length);
        fileLocked_ = false;
    }
}

}  // namespace pelorix
