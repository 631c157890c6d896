// Memo files of the kinds FPT (with FlexFile free-space lists), DBT and SMT.
//
// File header of the FPT files this layer writes (1024 bytes, blocks 0-15 at
// block size 64):
//     0  u32 BE  next free block (first block after the used part)
//     4  u32 BE  block size (SMT files: little-endian)
//     8  "Tessaro\0"            (other variants: "SIxMemo", "Made by CLIP")
//   512  "FlexFile3" 0x03
//   524  u32 LE  byte offset of the second free list ({size, offset} entries), 0: none
//   528  u32 LE  byte offset of the free list ({offset, size} entries), 0: none
//   532  u32 LE  update counter, +1 whenever the free-space data is rewritten
//   540  u16 LE  alternative block size, used when the block size is 0
// Every value is a run of whole blocks starting with a big-endian block header
// {type, length}; a run whose length + 8 is not a multiple of the block size
// gets one zero byte at its last byte, so the file ends on a block boundary.
//
// Shared files are changed only under an exclusive lock of byte 0, and every
// write reads the header and the lists again. A file held exclusively keeps
// header and lists in memory between writes and writes through a page cache
// (memo_store.h); what reaches the disk is the same byte for byte.
#include "table/memo_file.h"

#include "base/error.h"
#include "base/file_names.h"
#include "table/memo_free_list.h"
#include "table/memo_store.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

namespace pelorix {

namespace {

using memo::Run;

constexpr uint64_t kFptHeaderSize = 1024;
constexpr uint64_t kMinHeaderRead = 512;
constexpr uint32_t kNewBlockSize = 64;
constexpr uint32_t kDbtBlockSize = 512;

constexpr size_t kOffNextFree = 0;
constexpr size_t kOffBlockSize = 4;
constexpr size_t kOffSignature = 8;
constexpr size_t kOffFlexSignature = 512;
constexpr size_t kOffSecondList = 524;
constexpr size_t kOffFreeList = 528;
constexpr size_t kOffCounter = 532;
constexpr size_t kOffAltBlockSize = 540;

constexpr char kTessaro[] = "Tessaro";             // followed by its terminating zero byte
constexpr char kFlexFile[] = "FlexFile3\x03";      // 10 bytes
constexpr char kSixMemo[] = "SIxMemo";
constexpr char kClip[] = "Made by CLIP";

// Value types of the FlexFile variant.
constexpr uint32_t kTypeOldText = 0;
constexpr uint32_t kTypeList = 1002;
constexpr uint32_t kTypeTrue = 1007;
constexpr uint32_t kTypeFalse = 1008;
constexpr uint32_t kTypeDate = 1009;
constexpr uint32_t kTypeInt8 = 1010;
constexpr uint32_t kTypeUInt8 = 1011;
constexpr uint32_t kTypeInt16 = 1012;
constexpr uint32_t kTypeUInt16 = 1013;
constexpr uint32_t kTypeInt32 = 1014;
constexpr uint32_t kTypeUInt32 = 1015;
constexpr uint32_t kTypeDouble = 1016;
constexpr uint32_t kTypeZero = 1017;

enum class Variant { FlexFile, Plain, SixMemo, Clip, Dbt };

uint32_t getBE32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
uint32_t getLE32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t getLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void putBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
void putLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// ------------------------------------------------------------------ error records

enum class Fault { Create, Open, Read, Write, Corrupt, CorruptAtOpen };

ErrorRecord record(Fault f, const std::string& fileName, int osCode) {
    ErrorRecord r;
    r.subsystem = "DBFCDX";
    r.operation = fileName;
    r.osCode = osCode;
    switch (f) {
        case Fault::Create:
            r.genCode = 20, r.description = "Create error", r.subCode = 1005;
            r.canRetry = true, r.canDefault = false;
            break;
        case Fault::Open:
            r.genCode = 21, r.description = "Open error", r.subCode = 1002;
            r.canRetry = true, r.canDefault = true;
            break;
        case Fault::Read:
            r.genCode = 23, r.description = "Read error", r.subCode = 1010;
            r.canRetry = true, r.canDefault = true;
            break;
        case Fault::Write:
            r.genCode = 24, r.description = "Write error", r.subCode = 1011;
            r.canRetry = true, r.canDefault = true;
            break;
        case Fault::Corrupt:
            r.genCode = 32, r.description = "Corruption detected", r.subCode = 1012;
            r.canRetry = false, r.canDefault = true;
            break;
        case Fault::CorruptAtOpen:  // the header read can be repeated
            r.genCode = 32, r.description = "Corruption detected", r.subCode = 1012;
            r.canRetry = true, r.canDefault = true;
            break;
    }
    return r;
}

// Repeats `step` (which reports an errno value through its argument) while
// it fails and the handler answers retry. False when answered with default;
// ErrorBreak passes through.
template <class Step>
bool attempt(Fault f, const std::string& fileName, Step&& step) {
    std::optional<ErrorRecord> rec;
    for (;;) {
        int err = 0;
        if (step(err)) return true;
        if (!rec) rec = record(f, fileName, 0);
        rec->osCode = os::osErrorCode(err);
        if (raiseError(*rec) == ErrorAnswer::Default) return false;
    }
}

// Raises an error that cannot be retried; returns after a default answer.
void raiseOnce(Fault f, const std::string& fileName, int osCode = 0) {
    ErrorRecord rec = record(f, fileName, osCode);
    rec.canRetry = false;
    raiseError(rec);
}

// Exclusive lock of byte 0 while a shared memo file is written.
class WriteLock {
public:
    WriteLock(os::File& f, bool take) : f_(take ? &f : nullptr) {
        if (f_) f_->lock(0, 1, os::LockKind::Write, true);  // waits until granted
    }
    ~WriteLock() {
        if (f_) f_->unlock(0, 1);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    os::File* f_;
};

std::array<uint8_t, kFptHeaderSize> newHeader() {
    std::array<uint8_t, kFptHeaderSize> h{};
    putBE32(h.data() + kOffNextFree, static_cast<uint32_t>(kFptHeaderSize / kNewBlockSize));
    putBE32(h.data() + kOffBlockSize, kNewBlockSize);
    std::memcpy(h.data() + kOffSignature, kTessaro, sizeof kTessaro);  // 7 letters and the zero byte
    std::memcpy(h.data() + kOffFlexSignature, kFlexFile, 10);
    return h;
}

// ------------------------------------------------------------------ the memo file

class MemoFileImpl final : public MemoFile {
public:
    MemoFileImpl(std::string name, os::File file, MemoKind kind, Variant variant, uint32_t blockSize, bool shared)
        : name_(std::move(name)),
          kind_(kind),
          variant_(variant),
          blockSize_(blockSize),
          blockShift_(std::has_single_bit(blockSize) ? std::countr_zero(blockSize) : -1),
          shared_(shared),
          readOnly_(file.readOnly()),
          store_(std::move(file), !shared),
          appendable_(!readOnly_ && !shared_ && variant_ == Variant::FlexFile &&
                      (kind_ == MemoKind::FPT || kind_ == MemoKind::None) && store_.writeBehind()) {
        state_.space.listBlocks = memo::blocksFor(memo::kListBytes, blockSize_);
    }

    ~MemoFileImpl() override {
        // Errors cannot be raised from here; the work area commits before
        // closing when it wants them reported.
        try {
            if ((headerPending_ && !writePendingHeader()) || (store_.hasPending() && !store_.flush()))
                std::fprintf(stderr, "pelorix: memo file %s: pending writes lost (%s)\n", name_.c_str(),
                             std::strerror(store_.lastError()));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "pelorix: memo file %s: %s\n", name_.c_str(), e.what());
        }
    }

    Value read(uint32_t block) override;
    uint64_t writeText(uint32_t oldBlock, std::string_view bytes) override {
        dropReadCache();
        // The usual write of an export goes straight to its run.
        if (uint64_t blocks = 0; oldBlock == 0 && stateValid_ && appendsAtEnd(bytes.size(), blocks)) {
            stateValid_ = false;  // valid again once the write completes
            const uint32_t block = appendAtEnd(bytes, blocks);
            return block != 0 ? block : kWriteFailed;
        }
        bool given = false;
        const auto block = writeValue(oldBlock, bytes.size(), [&](uint64_t) {
            if (given) return std::string_view();
            given = true;
            return bytes;
        }, &bytes);
        return block ? *block : kWriteFailed;
    }
    std::optional<uint32_t> writeFrom(uint32_t oldBlock, uint64_t length, const MemoSource& source) override {
        // The source may read this same file while the value is written: what
        // the window took meanwhile is dropped with the rest.
        dropReadCache();
        const auto block = writeValue(oldBlock, length, source, nullptr);
        dropReadCache();
        return block;
    }
    std::optional<MemoValueInfo> info(uint32_t block) override;
    bool readBytes(uint64_t offset, char* buf, size_t n) override { return readWindowed(buf, n, offset); }
    void dropReadCache() override { winLen_ = 0; }

    bool commit() override {
        dropReadCache();
        if (!writePendingHeader()) return false;
        return attempt(Fault::Write, name_, [&](int& err) {
            if (store_.sync()) return true;
            err = store_.lastError();
            return false;
        });
    }

    uint32_t blockSize() const override { return blockSize_; }
    const std::string& name() const override { return name_; }

private:
    // Header and free space as of the last write.
    struct State {
        std::array<uint8_t, kFptHeaderSize> header{};
        memo::FreeSpace space;
    };

    uint64_t headerBlocks() const { return memo::blocksFor(kFptHeaderSize, blockSize_); }
    // The blocks `bytes` take: a shift for the usual block sizes, the powers
    // of two, where a division would hold up the write of every value.
    uint64_t blocksOf(uint64_t bytes) const {
        return blockShift_ >= 0 ? (bytes + blockSize_ - 1) >> blockShift_ : memo::blocksFor(bytes, blockSize_);
    }

    bool readExact(void* buf, size_t n, uint64_t off);
    // The read window: bytes [winStart_, winStart_ + winLen_) of the file as
    // read (through the store, so with its unwritten pages) when it was
    // filled (shorter at the end of the file). Values
    // are read from it, so that reading one value after another takes a
    // system call per window, not two or three per value. Every write
    // through this object empties it; for a shared file the work area empties
    // it whenever it reads records from its table file, so that a value is
    // never older than the record naming it.
    //
    // The bytes [off, off + n) from the window, filled anew from `off` when
    // they are not in it and fit one window; nullptr when a window cannot
    // hold them (too long, or past the end of the file), or a read failed.
    const char* windowed(uint64_t off, size_t n);
    // Whether [off, off + n) lies inside the file as the window knows it:
    // false when the window cannot tell (the file's length must be asked).
    bool insideByWindow(uint64_t off, uint64_t n) const {
        if (winLen_ == 0 || off < winStart_) return false;
        const uint64_t end = winStart_ + winLen_;
        return off <= end && n <= end - off;
    }
    // `n` bytes at `off`, from the window when they fit it.
    bool readWindowed(void* buf, size_t n, uint64_t off) {
        windowFailed_ = false;
        if (const char* p = windowed(off, n)) {
            std::memcpy(buf, p, n);
            return true;
        }
        return !windowFailed_ && readExact(buf, n, off);
    }
    bool readBlockHeader(uint8_t* h, uint64_t off) { return readWindowed(h, memo::kBlockHeaderSize, off); }
    bool writeBytes(const void* buf, size_t n, uint64_t off);
    bool writePad(const Run& r, uint64_t usedBytes);
    // Writes the header fields a run of appends changed only in state_.
    bool writePendingHeader();
    // Stores a value given piece by piece; `whole`, when the value is at hand
    // in one piece, lets a new value at the end of the file go out in one write.
    std::optional<uint32_t> writeValue(uint32_t oldBlock, uint64_t length, const MemoSource& source,
                                       const std::string_view* whole);
    // The block of the value, 0 (the header's block, never a value's) when
    // the write failed. A plain number, not an optional: this runs once per
    // exported memo, and an optional returned from here is put together in
    // memory by two stores and read back by one load, which waits for them.
    uint32_t appendAtEnd(std::string_view bytes, uint64_t blocks);
    static std::optional<uint32_t> writtenBlock(uint32_t block) {
        return block != 0 ? std::optional<uint32_t>(block) : std::nullopt;
    }
    // Whether a new value of `length` bytes goes in by appendAtEnd (the file
    // exclusive, written behind, without free space, and ending at or before
    // the next free block, as state_ has it), in `blocks` blocks.
    bool appendsAtEnd(uint64_t length, uint64_t& blocks) {
        if (!appendable_ || length == 0 || length > 0xFFFFFFFFu - memo::kBlockHeaderSize) return false;
        const memo::FreeSpace& sp = state_.space;
        if (!sp.runs.empty() || sp.hasLists()) return false;
        blocks = blocksOf(length + memo::kBlockHeaderSize);
        const long long size = store_.size();
        return sp.nextFree + blocks <= 0xFFFFFFFFu && size >= 0 &&
               static_cast<uint64_t>(size) <= sp.nextFree * blockSize_;
    }
    bool loadState();
    bool loadList(uint64_t offset, bool second, std::vector<Run>* out);
    bool corrupt() {
        raiseOnce(Fault::Corrupt, name_);
        return false;
    }
    Value decode(uint32_t type, uint64_t off, uint32_t len);

    std::string name_;
    MemoKind kind_;
    Variant variant_;
    uint32_t blockSize_;
    int blockShift_;  // log2 of blockSize_, -1 when it is no power of two
    bool shared_;
    bool readOnly_;
    memo::Store store_;
    State state_;
    const bool appendable_;    // exclusive, written behind, of the kind that is written
    bool stateValid_ = false;  // exclusive files only: state_ equals the file
    // Exclusive files written behind: appends at the end change the header's
    // next free block and counter in state_ only; they reach the file before
    // anything else reads or changes the header, and at commit and close.
    bool headerPending_ = false;
    // A run of a short value put together before it is written.
    static constexpr size_t kComposeLimit = 4096;
    std::array<char, kComposeLimit> run_{};
    static constexpr size_t kReadWindow = 256 * 1024;
    std::vector<char> win_;
    uint64_t winStart_ = 0;
    size_t winLen_ = 0;
    bool windowFailed_ = false;  // the last fill of the window failed, its error raised
};

const char* MemoFileImpl::windowed(uint64_t off, size_t n) {
    if (winLen_ > 0 && off >= winStart_ && n <= winLen_ && off - winStart_ <= winLen_ - n)
        return win_.data() + (off - winStart_);
    if (n > kReadWindow / 2) return nullptr;
    if (win_.size() < kReadWindow) win_.resize(kReadWindow);
    winLen_ = 0;
    long long r = 0;
    const bool ok = attempt(Fault::Read, name_, [&](int& err) {
        r = store_.readAt(win_.data(), kReadWindow, off);
        if (r < 0) err = store_.lastError();
        return r >= 0;
    });
    if (!ok) {
        windowFailed_ = true;  // raised and answered: the caller gives up
        return nullptr;
    }
    winStart_ = off;
    winLen_ = static_cast<size_t>(r);
    return n <= winLen_ ? win_.data() : nullptr;
}

bool MemoFileImpl::readExact(void* buf, size_t n, uint64_t off) {
    return attempt(Fault::Read, name_, [&](int& err) {
        const long long r = store_.readAt(buf, n, off);
        if (r < 0) err = store_.lastError();
        return r >= 0 && static_cast<size_t>(r) == n;
    });
}

bool MemoFileImpl::writeBytes(const void* buf, size_t n, uint64_t off) {
    // The usual case goes without the retry machinery; a failure is raised
    // at once, and each retry writes again.
    if (store_.writeAt(buf, n, off)) return true;
    bool failedOnce = true;
    return attempt(Fault::Write, name_, [&](int& err) {
        if (!failedOnce && store_.writeAt(buf, n, off)) return true;
        failedOnce = false;
        err = store_.lastError();
        return false;
    });
}

bool MemoFileImpl::writePendingHeader() {
    if (!headerPending_) return true;
    const State& st = state_;
    if (!writeBytes(st.header.data(), 4, 0) || !writeBytes(st.header.data() + kOffSecondList, 12, kOffSecondList))
        return false;
    headerPending_ = false;
    return true;
}

// The zero byte at the last byte of a run that its contents do not fill.
bool MemoFileImpl::writePad(const Run& r, uint64_t usedBytes) {
    if (usedBytes % blockSize_ == 0) return true;
    const uint8_t zero = 0;
    return writeBytes(&zero, 1, r.end() * blockSize_ - 1);
}

// Reads a list block at `offset` and checks it; its entries go to `out`
// when given.
bool MemoFileImpl::loadList(uint64_t offset, bool second, std::vector<Run>* out) {
    std::string bytes(memo::kListBytes, '\0');
    if (!readExact(bytes.data(), bytes.size(), offset)) return false;
    std::vector<Run> runs;
    std::string why;
    if (!memo::decodeList(bytes, blockSize_, second, runs, why)) return corrupt();
    if (out) *out = std::move(runs);
    return true;
}

// Reads the next free block and the free lists, and checks that everything
// they name lies inside the used part of the file without overlapping.
bool MemoFileImpl::loadState() {
    State& st = state_;
    if (!readExact(st.header.data(), st.header.size(), 0)) return false;
    memo::FreeSpace& sp = st.space;
    sp.nextFree = getBE32(st.header.data() + kOffNextFree);
    sp.runs.clear();
    const uint64_t offsets[2] = {getLE32(st.header.data() + kOffFreeList),
                                 getLE32(st.header.data() + kOffSecondList)};
    if (sp.nextFree < headerBlocks()) return corrupt();
    for (size_t i = 0; i < 2; ++i) {
        sp.lists[i] = 0;
        if (offsets[i] == 0) continue;
        if (offsets[i] % blockSize_ != 0) return corrupt();
        const uint64_t block = offsets[i] / blockSize_;
        if (block < headerBlocks() || block + sp.listBlocks > sp.nextFree) return corrupt();
        sp.lists[i] = block;
    }
    if (sp.lists[0] != 0 && sp.lists[1] != 0 &&
        sp.lists[0] < sp.lists[1] + sp.listBlocks && sp.lists[1] < sp.lists[0] + sp.listBlocks)
        return corrupt();
    // The free list holds the entries; the second list must be sound too.
    std::vector<Run> runs;
    if (sp.lists[0] != 0) {
        if (!loadList(sp.lists[0] * blockSize_, false, &runs)) return false;
        if (sp.lists[1] != 0 && !loadList(sp.lists[1] * blockSize_, true, nullptr)) return false;
    } else if (sp.lists[1] != 0) {
        if (!loadList(sp.lists[1] * blockSize_, true, &runs)) return false;
    }
    for (const Run& r : runs) {
        if (r.block < headerBlocks() || r.end() > sp.nextFree || sp.overlapsKnown(r)) return corrupt();
        sp.runs.push_back(r);
    }
    std::sort(sp.runs.begin(), sp.runs.end(), memo::bySize);
    return true;
}

std::optional<uint32_t> MemoFileImpl::writeValue(uint32_t oldBlock, uint64_t length, const MemoSource& source,
                                                 const std::string_view* whole) {
    if (oldBlock == 0 && length == 0) return 0u;  // nothing to free, nothing to store
    if (readOnly_) {
        raiseOnce(Fault::Write, name_, os::osErrorCode(EACCES));
        return std::nullopt;
    }
    // Only FPT files with the FlexFile lists are written; the other kinds
    // and variants are read only.
    if ((kind_ != MemoKind::FPT && kind_ != MemoKind::None) || variant_ != Variant::FlexFile ||
        length > 0xFFFFFFFFu - memo::kBlockHeaderSize) {
        raiseOnce(Fault::Write, name_);
        return std::nullopt;
    }

    WriteLock lock(store_.file(), shared_);
    const bool usualAppend = whole && !shared_ && oldBlock == 0 && !whole->empty() && store_.writeBehind();
    if (!usualAppend && !writePendingHeader()) return std::nullopt;
    if (shared_ || !stateValid_) {
        stateValid_ = false;
        if (!loadState()) return std::nullopt;
    }
    // From here on state_ is being changed; it stays invalid (to be read
    // again) unless the write completes.
    stateValid_ = false;
    State& st = state_;
    memo::FreeSpace& sp = st.space;
    const uint64_t bs = blockSize_;
    if (uint64_t blocks = 0; usualAppend && appendsAtEnd(whole->size(), blocks))
        return writtenBlock(appendAtEnd(*whole, blocks));  // the usual write of an export, the state read first
    if (!writePendingHeader()) return std::nullopt;
    const uint64_t nextFreeAtStart = sp.nextFree;
    const std::vector<Run> runsAtStart = sp.runs;
    bool changed = false;

    // Free the old run; its size comes from its block header.
    if (oldBlock != 0) {
        uint8_t h[memo::kBlockHeaderSize];
        if (!readExact(h, sizeof h, uint64_t{oldBlock} * bs)) return std::nullopt;
        const uint32_t type = getBE32(h);
        const Run old{oldBlock, memo::blocksFor(uint64_t{getBE32(h + 4)} + memo::kBlockHeaderSize, bs)};
        if (old.block < headerBlocks() || old.end() > sp.nextFree || type == memo::kTypeFreeList ||
            type == memo::kTypeFreeMark || sp.overlapsKnown(old)) {
            corrupt();
            return std::nullopt;
        }
        sp.release(old);
        changed = true;
    }

    // Place the new value and write it.
    uint64_t newBlock = 0;
    if (length != 0) {
        const uint64_t used = length + memo::kBlockHeaderSize;
        const Run run{0, memo::blocksFor(used, bs)};
        newBlock = sp.allocate(run.blocks);
        if (newBlock == 0) {
            raiseOnce(Fault::Write, name_, os::osErrorCode(EFBIG));
            return std::nullopt;
        }
        changed = true;
        uint8_t h[memo::kBlockHeaderSize];
        putBE32(h, memo::kTypeText);
        putBE32(h + 4, static_cast<uint32_t>(length));
        const uint64_t off = newBlock * bs;
        if (!writeBytes(h, sizeof h, off)) return std::nullopt;
        for (uint64_t done = 0; done < length;) {
            const std::string_view piece = source(length - done);
            if (piece.empty() || piece.size() > length - done) {
                raiseOnce(Fault::Write, name_);
                return std::nullopt;
            }
            if (!writeBytes(piece.data(), piece.size(), off + sizeof h + done)) return std::nullopt;
            done += piece.size();
        }
        if (!writePad(Run{newBlock, run.blocks}, used)) return std::nullopt;
    }

    if (changed) {
        putLE32(st.header.data() + kOffCounter, getLE32(st.header.data() + kOffCounter) + 1);
        bool listsNew = false;
        if (sp.runs.empty()) {
            sp.dropListsAtEnd();
        } else if (sp.lists[0] == 0 || sp.lists[1] == 0) {
            if (!sp.allocateLists()) {
                raiseOnce(Fault::Write, name_, os::osErrorCode(EFBIG));
                return std::nullopt;
            }
            listsNew = true;
        }
        sp.trimToStorable(bs);
        if (sp.hasLists() && (listsNew || sp.runs != runsAtStart)) {
            for (size_t i = 0; i < 2; ++i) {
                const Run listRun{sp.lists[i], sp.listBlocks};
                const std::string block = memo::encodeList(sp.runs, bs, i == 1);
                if (!writeBytes(block.data(), block.size(), listRun.block * bs) ||
                    !writePad(listRun, memo::kListBytes))
                    return std::nullopt;
            }
            for (const Run& r : sp.runs) {
                if (r.blocks * bs < memo::kBlockHeaderSize) continue;
                if (std::find(runsAtStart.begin(), runsAtStart.end(), r) != runsAtStart.end()) continue;
                const auto mark = memo::freeMark(r.blocks * bs);
                if (!writeBytes(mark.data(), mark.size(), r.block * bs)) return std::nullopt;
            }
        }
        putBE32(st.header.data() + kOffNextFree, static_cast<uint32_t>(sp.nextFree));
        putLE32(st.header.data() + kOffFreeList, static_cast<uint32_t>(sp.lists[0] * bs));
        putLE32(st.header.data() + kOffSecondList, static_cast<uint32_t>(sp.lists[1] * bs));
        if (store_.writeBehind()) {
            // The cached page already holds the rest of the header.
            if (!writeBytes(st.header.data(), 4, 0) ||
                !writeBytes(st.header.data() + kOffSecondList, 12, kOffSecondList))
                return std::nullopt;
        } else if (!writeBytes(st.header.data(), st.header.size(), 0)) {
            return std::nullopt;
        }
        if (sp.nextFree < nextFreeAtStart) {
            const uint64_t cut = sp.nextFree * bs;
            const bool ok = attempt(Fault::Write, name_, [&](int& err) {
                const long long size = store_.size();
                if (size >= 0 && static_cast<uint64_t>(size) <= cut) return true;
                if (size >= 0 && store_.truncate(cut)) return true;
                err = store_.lastError();
                return false;
            });
            if (!ok) return std::nullopt;
        }
    }
    stateValid_ = !shared_;
    return static_cast<uint32_t>(newBlock);
}

// Writes a value as a new run at the next free block of a file that holds
// exclusively, without free runs or lists, and ends at or before that block.
// The bytes are those of the general way: the run's bytes past the value are
// zero (the file had none there), the header gets the next free block and the
// update counter.
uint32_t MemoFileImpl::appendAtEnd(std::string_view bytes, uint64_t blocks) {
    State& st = state_;
    memo::FreeSpace& sp = st.space;
    const uint64_t newBlock = sp.nextFree;
    const uint64_t off = newBlock * blockSize_;
    const size_t used = bytes.size() + memo::kBlockHeaderSize;
    const size_t runBytes = static_cast<size_t>(blocks * blockSize_);
    if (char* span = runBytes <= kComposeLimit ? store_.writableSpan(off, runBytes) : nullptr) {
        // Block header, value and padding straight into the cached page.
        auto* r = reinterpret_cast<uint8_t*>(span);
        putBE32(r, memo::kTypeText);
        putBE32(r + 4, static_cast<uint32_t>(bytes.size()));
        std::memcpy(r + memo::kBlockHeaderSize, bytes.data(), bytes.size());
        std::memset(r + used, 0, runBytes - used);
    } else if (runBytes <= kComposeLimit) {
        // One write for block header, value and padding.
        auto* r = reinterpret_cast<uint8_t*>(run_.data());
        putBE32(r, memo::kTypeText);
        putBE32(r + 4, static_cast<uint32_t>(bytes.size()));
        std::memcpy(r + memo::kBlockHeaderSize, bytes.data(), bytes.size());
        std::memset(r + used, 0, runBytes - used);
        if (!writeBytes(r, runBytes, off)) return 0;
    } else {
        uint8_t h[memo::kBlockHeaderSize];
        putBE32(h, memo::kTypeText);
        putBE32(h + 4, static_cast<uint32_t>(bytes.size()));
        if (!writeBytes(h, sizeof h, off) || !writeBytes(bytes.data(), bytes.size(), off + sizeof h) ||
            !writePad(Run{newBlock, blocks}, used))
            return 0;
    }
    sp.nextFree += blocks;
    putLE32(st.header.data() + kOffCounter, getLE32(st.header.data() + kOffCounter) + 1);
    putBE32(st.header.data() + kOffNextFree, static_cast<uint32_t>(sp.nextFree));
    headerPending_ = true;
    stateValid_ = true;
    return static_cast<uint32_t>(newBlock);
}

Value MemoFileImpl::read(uint32_t block) {
    if (block == 0) return Value(std::string());
    const uint64_t off = uint64_t{block} * blockSize_;
    if (variant_ == Variant::Dbt) {
        // DBT values: dBASE IV runs start with FF FF 08 00 and the length
        // including those 8 bytes (little-endian); older runs are text ended
        // by 0x1A. info() finds where the text lies.
        const auto v = info(block);
        if (!v) return Value();
        return decode(memo::kTypeText, v->offset, static_cast<uint32_t>(std::min<uint64_t>(v->length, 0xFFFFFFFFu)));
    }
    uint8_t h[memo::kBlockHeaderSize];
    if (!readBlockHeader(h, off)) return Value();
    return decode(getBE32(h), off + sizeof h, getBE32(h + 4));
}

std::optional<MemoValueInfo> MemoFileImpl::info(uint32_t block) {
    MemoValueInfo v;
    if (block == 0) return v;
    const uint64_t off = uint64_t{block} * blockSize_;
    uint8_t h[memo::kBlockHeaderSize];
    if (variant_ == Variant::Dbt) {
        if (!readExact(h, 4, off)) return std::nullopt;
        if (h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00) {
            if (!readExact(h + 4, 4, off + 4)) return std::nullopt;
            const uint32_t total = getLE32(h + 4);
            v.offset = off + memo::kBlockHeaderSize;
            v.length = total > memo::kBlockHeaderSize ? total - memo::kBlockHeaderSize : 0;
        } else {
            // Text ended by 0x1A: its length is found by looking for the mark.
            v.offset = off;
            std::vector<char> chunk(kDbtBlockSize);
            for (uint64_t pos = off;; pos += chunk.size()) {
                long long r = 0;
                const bool ok = attempt(Fault::Read, name_, [&](int& err) {
                    r = store_.readAt(chunk.data(), chunk.size(), pos);
                    if (r < 0) err = store_.lastError();
                    return r >= 0;
                });
                if (!ok) return std::nullopt;
                const auto n = static_cast<size_t>(r);
                const auto* end = static_cast<const char*>(std::memchr(chunk.data(), 0x1A, n));
                if (end) {
                    v.length = pos - off + static_cast<uint64_t>(end - chunk.data());
                    return v;
                }
                if (n < chunk.size()) {
                    v.length = pos - off + n;
                    return v;
                }
            }
        }
    } else {
        if (!readBlockHeader(h, off)) return std::nullopt;
        const uint32_t type = getBE32(h);
        v.text = type == kTypeOldText || type == memo::kTypeText ||
                 !((type >= kTypeList && type <= kTypeZero) || type == memo::kTypeFreeList ||
                   type == memo::kTypeFreeMark);
        v.offset = off + sizeof h;
        v.length = getBE32(h + 4);
        if (!v.text) return v;
    }
    if (insideByWindow(v.offset, v.length)) return v;
    const bool inside = attempt(Fault::Read, name_, [&](int& err) {
        const long long size = store_.size();
        if (size < 0) {
            err = store_.lastError();
            return false;
        }
        return v.offset <= static_cast<uint64_t>(size) && v.length <= static_cast<uint64_t>(size) - v.offset;
    });
    if (!inside) return std::nullopt;
    return v;
}

// The bytes of a value; a length reaching past the end of the file is a short
// read, found before anything is allocated.
Value MemoFileImpl::decode(uint32_t type, uint64_t off, uint32_t len) {
    std::string bytes;
    windowFailed_ = false;
    const char* fromWindow = windowed(off, len);
    if (fromWindow) bytes.assign(fromWindow, len);
    if (windowFailed_) return Value();
    const bool ok = fromWindow || attempt(Fault::Read, name_, [&](int& err) {
        const long long size = store_.size();
        if (size < 0) {
            err = store_.lastError();
            return false;
        }
        if (off > static_cast<uint64_t>(size) || len > static_cast<uint64_t>(size) - off) return false;
        bytes.resize(len);
        const long long r = store_.readAt(bytes.data(), len, off);
        if (r < 0) err = store_.lastError();
        return r >= 0 && static_cast<uint64_t>(r) == len;
    });
    if (!ok) return Value();

    const auto need = [&](size_t n) {
        if (bytes.size() >= n) return true;
        corrupt();
        return false;
    };
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    switch (type) {
        case kTypeOldText:
        case memo::kTypeText:
            return Value(std::move(bytes));
        case kTypeTrue: return Value(true);
        case kTypeFalse: return Value(false);
        case kTypeZero: return Value(Number::floating(0.0));
        case kTypeDate:
            if (!need(4)) return Value();
            return Value(Date{static_cast<int32_t>(getLE32(p))});
        case kTypeInt8:
            if (!need(1)) return Value();
            return Value(Number::integer(static_cast<int8_t>(p[0])));
        case kTypeUInt8:
            if (!need(1)) return Value();
            return Value(Number::integer(p[0]));
        case kTypeInt16:
            if (!need(2)) return Value();
            return Value(Number::integer(static_cast<int16_t>(getLE16(p))));
        case kTypeUInt16:
            if (!need(2)) return Value();
            return Value(Number::integer(getLE16(p)));
        case kTypeInt32:
            if (!need(4)) return Value();
            return Value(Number::integer(static_cast<int32_t>(getLE32(p))));
        case kTypeUInt32:
            if (!need(4)) return Value();
            return Value(Number::integer(getLE32(p)));
        case kTypeDouble: {
            if (!need(8)) return Value();
            const uint64_t bits = uint64_t{getLE32(p)} | uint64_t{getLE32(p + 4)} << 32;
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return Value(Number::floating(d));
        }
        case kTypeList:
            // The element layout of stored lists is not decoded; only the
            // empty list is read.
            if (bytes.empty()) return Value(List{});
            corrupt();
            return Value();
        case memo::kTypeFreeList:
        case memo::kTypeFreeMark:
            // Free space and list blocks are never referenced from a record.
            corrupt();
            return Value();
        default:
            // Other types (binary values of other programs): the bytes as they are.
            return Value(std::move(bytes));
    }
}

}  // namespace

// ------------------------------------------------------------------ creating / opening

std::unique_ptr<MemoFile> MemoFile::create(const std::string& memoName) {
    const auto path = resolvePath(memoName);
    os::File file;
    for (;;) {
        int osError = 0;
        file = os::File::create(path, os::Share::Exclusive, osError);
        if (file.valid()) break;
        ErrorRecord rec = record(Fault::Create, memoName, osError);
        raiseError(rec);  // retry, or it throws: default is not allowed
    }
    const auto header = newHeader();
    const bool ok = attempt(Fault::Write, memoName, [&](int& err) {
        const long long w = file.writeAt(header.data(), header.size(), 0);
        if (w == static_cast<long long>(header.size()) && file.truncate(header.size())) return true;
        err = file.lastError();
        return false;
    });
    if (!ok) return nullptr;
    return std::make_unique<MemoFileImpl>(memoName, std::move(file), MemoKind::FPT, Variant::FlexFile,
                                          kNewBlockSize, false);
}

std::unique_ptr<MemoFile> MemoFile::open(const std::string& memoName, MemoKind kind, bool shared, bool readOnly) {
    const auto path = resolvePath(memoName);
    os::File file;
    for (;;) {
        int osError = 0;
        file = os::File::open(path, readOnly ? os::Access::ReadOnly : os::Access::ReadWrite,
                              shared ? os::Share::Shared : os::Share::Exclusive, osError);
        if (file.valid()) break;
        ErrorRecord rec = record(Fault::Open, memoName, osError);
        if (raiseError(rec) == ErrorAnswer::Default) return nullptr;
    }
    if (kind == MemoKind::DBT)
        return std::make_unique<MemoFileImpl>(memoName, std::move(file), kind, Variant::Dbt, kDbtBlockSize, shared);

    std::optional<ErrorRecord> corruption;
    for (;;) {
        std::array<uint8_t, kFptHeaderSize> h{};
        if (shared) file.lock(0, 1, os::LockKind::Read, true);
        const long long got = file.readAt(h.data(), h.size(), 0);
        const int readErr = got < 0 ? file.lastError() : 0;
        if (shared) file.unlock(0, 1);
        if (got < 0) {
            ErrorRecord rec = record(Fault::Read, memoName, os::osErrorCode(readErr));
            if (raiseError(rec) == ErrorAnswer::Default) return nullptr;
            continue;
        }
        uint32_t blockSize = 0;
        Variant variant = Variant::Plain;
        if (static_cast<uint64_t>(got) >= kMinHeaderRead) {
            blockSize = kind == MemoKind::SMT ? getLE32(h.data() + kOffBlockSize) : getBE32(h.data() + kOffBlockSize);
            if (blockSize > 0x10000 && blockSize % 0x10000 != 0) blockSize &= 0xFFFF;
            if (std::memcmp(h.data() + kOffSignature, kSixMemo, sizeof kSixMemo - 1) == 0) {
                variant = Variant::SixMemo;
            } else if (std::memcmp(h.data() + kOffSignature, kClip, sizeof kClip - 1) == 0) {
                variant = Variant::Clip;
            } else if (got >= static_cast<long long>(kOffFlexSignature + 10) &&
                       std::memcmp(h.data() + kOffFlexSignature, kFlexFile, 10) == 0) {
                variant = Variant::FlexFile;
                if (blockSize == 0 && got >= static_cast<long long>(kOffAltBlockSize + 2))
                    blockSize = getLE16(h.data() + kOffAltBlockSize);
            }
        }
        // A header shorter than 512 bytes gives no block size either.
        if (blockSize != 0)
            return std::make_unique<MemoFileImpl>(memoName, std::move(file), kind, variant, blockSize, shared);
        if (!corruption) corruption = record(Fault::CorruptAtOpen, memoName, 0);
        if (raiseError(*corruption) == ErrorAnswer::Default) return nullptr;
    }
}

// ------------------------------------------------------------------ references

std::optional<uint32_t> MemoFile::parseReference(std::string_view field, const std::string& tableName) {
    if (field.size() == 4) return getLE32(reinterpret_cast<const uint8_t*>(field.data()));
    if (field.empty() || field[0] == '\0') return 0u;
    if (field.size() == 10 && std::memcmp(field.data(), "          ", 10) == 0) return 0u;  // a new record's
    uint64_t block = 0;
    bool nonZeroSeen = false;
    for (const char c : field) {
        if (c == ' ' && !nonZeroSeen) continue;
        if (c >= '0' && c <= '9') {
            block = block * 10 + static_cast<uint64_t>(c - '0');
            nonZeroSeen = nonZeroSeen || c != '0';
            if (block <= 0xFFFFFFFFu) continue;  // larger numbers name no block of a memo file
        }
        raiseOnce(Fault::Corrupt, tableName);
        return std::nullopt;
    }
    return static_cast<uint32_t>(block);
}

void MemoFile::formatReference(uint32_t block, char* field, size_t len) {
    if (len == 4) {
        putLE32(reinterpret_cast<uint8_t*>(field), block);
        return;
    }
    // Right-aligned decimal digits (0: all blanks), two a step from the
    // right. The common 10-byte field (a 32-bit block number has at most 10
    // digits) is written in place; other widths go through a buffer. Nothing
    // is read back right after the small stores: a wide load of bytes just
    // stored in pieces waits for them to reach the cache.
    static constexpr char kPairs[] =
        "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
        "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
    char buffer[10];
    char* const text = len == sizeof buffer ? field : buffer;
    std::memset(text, ' ', sizeof buffer);
    size_t at = sizeof buffer;
    uint32_t b = block;
    for (; b >= 100; b /= 100) {
        at -= 2;
        std::memcpy(text + at, kPairs + 2 * (b % 100), 2);
    }
    if (b >= 10) {
        at -= 2;
        std::memcpy(text + at, kPairs + 2 * b, 2);
    } else if (b != 0) {
        text[--at] = static_cast<char>('0' + b);
    }
    if (text == field) return;
    const size_t n = sizeof buffer - at;
    if (n > len) {
        std::memset(field, '*', len);  // cannot happen for the 10-byte fields of memo references
        return;
    }
    std::memset(field, ' ', len - n);
    std::memcpy(field + len - n, buffer + at, n);
}

}  // namespace pelorix
