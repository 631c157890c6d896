/*
 * Keeps a memo file's free blocks as an in-memory list of runs and converts that list to and from
 * the bytes of the on-disk list blocks. Entries read by decodeList become runs, which allocate and
 * release then change together with nextFree. allocateLists takes its blocks from the same runs,
 * so it has to come before encoding. trimToStorable must also precede encodeList, which narrows to
 * 32 bits and keeps only the first entries, the smallest ones.
 */
#include "table/memo_free_list.h"

#include <algorithm>

namespace pelorix::memo {

namespace {

void putBE32(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v >> 24);
    s[at + 1] = static_cast<char>(v >> 16);
    s[at + 2] = static_cast<char>(v >> 8);
    s[at + 3] = static_cast<char>(v);
}
void putLE32(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
    s[at + 2] = static_cast<char>(v >> 16);
    s[at + 3] = static_cast<char>(v >> 24);
}
// Bytes are read as unsigned, since a negative char would spread its sign bits over the higher
// bytes.
uint32_t getBE32(const std::string& s, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
uint32_t getLE32(const std::string& s, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

constexpr uint64_t kMax32 = 0xFFFFFFFFu;

}  // namespace

bool bySize(const Run& a, const Run& b) {
    return a.blocks != b.blocks ? a.blocks < b.blocks : a.block < b.block;
}

void FreeSpace::release(Run r) {
    if (r.end() == nextFree) {
        // The run was the last one of the used part: the used part shrinks,
        // and so it does over every free run that now ends there.
        nextFree = r.block;
        // Each pass removes one run, so the loop ends. With nextFree 20 and a free run of blocks
        // 12 to 15, releasing 16 to 19 moves nextFree to 16, then to 12.
        for (;;) {
            auto it = std::find_if(runs.begin(), runs.end(), [&](const Run& x) { return x.end() == nextFree; });
            if (it == runs.end()) break;
            nextFree = it->block;
            runs.erase(it);
        }
        return;
    }
    // Join the list, then merge every pair of runs that touch.
    runs.push_back(r);
    // Neighbours in the file are rarely neighbours in size order, so the list is put in position
    // order for the merge. Free runs {10, 2} and {15, 3} plus a released {12, 3} become {10, 8}.
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.block < b.block; });
    std::vector<Run> merged;
    merged.reserve(runs.size());
    for (const Run& x : runs) {
        if (!merged.empty() && merged.back().end() >= x.block) {
            // The larger end is kept, so a run lying inside the previous one cannot shorten it.
            const uint64_t end = std::max(merged.back().end(), x.end());
            merged.back().blocks = end - merged.back().block;
        } else {
            merged.push_back(x);
        }
    }
    runs = std::move(merged);
    std::sort(runs.begin(), runs.end(), bySize);
}

// Size order makes the first fit the tightest one, with the lowest position among equals. From
// {10, 2} and {30, 5}, a request for 3 returns 30 and leaves {33, 2}.
uint64_t FreeSpace::allocate(uint64_t n) {
    for (auto it = runs.begin(); it != runs.end(); ++it) {
        if (it->blocks < n) continue;
        const uint64_t block = it->block;
        if (it->blocks == n) {
            runs.erase(it);
        } else {
            // The rest of the run stays free; it changed size, so re-sort.
            *it = Run{block + n, it->blocks - n};
            std::sort(runs.begin(), runs.end(), bySize);
        }
        return block;
    }
    // Testing n first keeps kMax32 - n from wrapping below zero.
    if (n > kMax32 || nextFree > kMax32 - n) return 0;  // next free block must fit the header's 32 bits
    const uint64_t block = nextFree;
    nextFree += n;
    return block;
}

bool FreeSpace::dropListsAtEnd() {
    if (!runs.empty() || !hasLists()) return false;
    // Works on a copy, so a list that is not at the end leaves nextFree and both lists unchanged.
    uint64_t nf = nextFree;
    std::array<bool, 2> dropped{lists[0] == 0, lists[1] == 0};
    // Either list may be the last one: try twice.
    for (int pass = 0; pass < 2; ++pass) {
        // With nextFree 20, two blocks per list and lists at 16 and 18, the first pass drops 18
        // and the second drops 16.
        for (size_t i = 0; i < 2; ++i) {
            if (!dropped[i] && lists[i] + listBlocks == nf) {
                nf = lists[i];
                dropped[i] = true;
            }
        }
    }
    if (!dropped[0] || !dropped[1]) return false;
    nextFree = nf;
    lists = {0, 0};
    return true;
}

// A list placed before a failure keeps its blocks, and a later call skips it.
bool FreeSpace::allocateLists() {
    for (uint64_t& l : lists) {
        if (l != 0) continue;
        const uint64_t b = allocate(listBlocks);
        if (b == 0) return false;
        l = b;
    }
    return true;
}

void FreeSpace::trimToStorable(uint64_t blockSize) {
    // Dividing the limit avoids overflow in the product; with 64-byte blocks the highest storable
    // block number is 67108863.
    std::erase_if(runs, [&](const Run& r) {
        return r.block > kMax32 / blockSize || r.blocks > kMax32 / blockSize;
    });
    // The smallest runs are at the front, so erasing there keeps the largest.
    if (runs.size() > kMaxListEntries) runs.erase(runs.begin(), runs.end() - kMaxListEntries);
}

bool FreeSpace::overlapsKnown(const Run& r) const {
    // Ends are exclusive: runs that merely touch do not overlap.
    const auto overlaps = [&](const Run& x) { return r.block < x.end() && x.block < r.end(); };
    for (const Run& x : runs)
        if (overlaps(x)) return true;
    for (uint64_t l : lists)
        if (l != 0 && overlaps(Run{l, listBlocks})) return true;
    return false;
}

std::string encodeList(const std::vector<Run>& runs, uint64_t blockSize, bool second) {
    std::string s(kListBytes, static_cast<char>(kListFill));
    putBE32(s, 0, kTypeFreeList);
    putBE32(s, 4, static_cast<uint32_t>(kListPayload));
    const size_t n = std::min(runs.size(), kMaxListEntries);
    // Two entries give 11; the full 126 give 507, which needs both bytes.
    const uint32_t count = static_cast<uint32_t>(4 * n + 3);
    s[8] = static_cast<char>(count & 0xFF);
    s[9] = static_cast<char>(count >> 8);
    for (size_t i = 0; i < n; ++i) {
        const auto offset = static_cast<uint32_t>(runs[i].block * blockSize);
        const auto size = static_cast<uint32_t>(runs[i].blocks * blockSize);
        putLE32(s, 10 + 8 * i, second ? size : offset);
        putLE32(s, 14 + 8 * i, second ? offset : size);
    }
    return s;
}

// Entries are appended in stored order without sorting. After a bad entry, `out` still holds those
// read before it.
bool decodeList(const std::string& bytes, uint64_t blockSize, bool second, std::vector<Run>& out,
                std::string& why) {
    out.clear();
    if (bytes.size() < kListBytes) {
        why = "list block is short";
        return false;
    }
    if (getBE32(bytes, 0) != kTypeFreeList) {
        why = "list block without type 1000";
        return false;
    }
    const uint32_t count = static_cast<uint8_t>(bytes[8]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[9])) << 8;
    // The test for less than 3 comes first because the unsigned subtraction would wrap. A count of
    // 11 means two entries.
    if (count < 3 || (count - 3) % 4 != 0 || (count - 3) / 4 > kMaxListEntries) {
        why = "bad free list count " + std::to_string(count);
        return false;
    }
    const size_t n = (count - 3) / 4;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t a = getLE32(bytes, 10 + 8 * i);
        const uint32_t b = getLE32(bytes, 14 + 8 * i);
        const uint64_t offset = second ? b : a;
        const uint64_t size = second ? a : b;
        if (size == 0 || offset % blockSize != 0 || size % blockSize != 0) {
            why = "free list entry is not a run of whole blocks";
            return false;
        }
        out.push_back(Run{offset / blockSize, size / blockSize});
    }
    return true;
}

// `runBytes` must be at least 8, or the length wraps. A 64-byte run gets length 56.
std::array<uint8_t, 8> freeMark(uint64_t runBytes) {
    const auto len = static_cast<uint32_t>(runBytes - kBlockHeaderSize);
    return {0, 0, static_cast<uint8_t>(kTypeFreeMark >> 8), static_cast<uint8_t>(kTypeFreeMark & 0xFF),
            static_cast<uint8_t>(len >> 24), static_cast<uint8_t>(len >> 16), static_cast<uint8_t>(len >> 8),
            static_cast<uint8_t>(len)};
}

}  // namespace pelorix::memo
