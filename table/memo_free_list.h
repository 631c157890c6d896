// Free-space bookkeeping of FPT memo files: the next free block, the list of
// free runs and the two list blocks that store it. Pure logic over block
// numbers; memo_file.cpp reads and writes the bytes.
//
// Invariants kept by FreeSpace (block numbers, not bytes):
//   - `runs` is sorted by (blocks, block) ascending; no two runs overlap or
//     touch each other after a release;
//   - no run and no list block reaches past `nextFree`;
//   - the two list blocks (when present) are runs of listBlocks() blocks each
//     that are neither free nor referenced by a record.
//
// On disk (little-endian), each list block is a run starting with the usual
// 8-byte big-endian block header {type 1000, length 1010}, then:
//   +8   u16  count field = 4 * n + 3
//   +10  n entries of 8 bytes:
//          free list (header offset 528):        {byte offset u32, byte size u32}
//          second free list (header offset 524): {byte size u32, byte offset u32}
//   rest up to +1018: 0xAD
// At most 126 entries are stored ((1010 - 2) / 8), the largest ones, in size
// order. A free run of at least 8 bytes carries a mark at its first byte:
// {type 1001, length = size - 8}, both big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelorix::memo {

inline constexpr uint32_t kTypeText = 1;
inline constexpr uint32_t kTypeFreeList = 1000;
inline constexpr uint32_t kTypeFreeMark = 1001;

inline constexpr size_t kBlockHeaderSize = 8;
inline constexpr size_t kListPayload = 1010;                          // after the block header
inline constexpr size_t kListBytes = kBlockHeaderSize + kListPayload;  // 1018
inline constexpr size_t kMaxListEntries = (kListPayload - 2) / 8;      // 126
inline constexpr uint8_t kListFill = 0xAD;

// A run of consecutive blocks.
struct Run {
    uint64_t block = 0;
    uint64_t blocks = 0;
    uint64_t end() const { return block + blocks; }
    bool operator==(const Run&) const = default;
};

// Order of the stored lists: by size, then by position, so that equal sizes
// have one order whatever the history.
bool bySize(const Run& a, const Run& b);

// Blocks taken by a run holding `bytes` bytes (block header included).
inline uint64_t blocksFor(uint64_t bytes, uint64_t blockSize) { return (bytes + blockSize - 1) / blockSize; }

class FreeSpace {
public:
    uint64_t nextFree = 0;
    std::vector<Run> runs;                 // sorted by bySize()
    std::array<uint64_t, 2> lists{0, 0};   // first block of the free list [0] and the second list [1]; 0: none
    uint64_t listBlocks = 0;               // blocks of one list run

    // Frees `r`. A run ending at nextFree moves nextFree back to its start,
    // and every free run then ending at nextFree goes the same way,
    // repeatedly. Otherwise the run joins the list and touching runs merge.
    void release(Run r);

    // Takes `n` blocks: the first (smallest) free run that is large enough
    // gives its first blocks, otherwise the run is placed at nextFree.
    // Returns the first block; 0 when the block numbers would pass 2^32 - 1.
    uint64_t allocate(uint64_t n);

    bool hasLists() const { return lists[0] != 0 || lists[1] != 0; }

    // Drops the list blocks when no free run is left and they lie at the end
    // of the used part (each in turn ending at nextFree). True when dropped.
    bool dropListsAtEnd();

    // Gives both lists a run of their own (the missing ones). False when the
    // block numbers would overflow.
    bool allocateLists();

    // Cuts the runs to what the lists can hold: runs whose byte offset or
    // size does not fit in 32 bits, then all but the largest 126.
    void trimToStorable(uint64_t blockSize);

    // True when `r` overlaps a free run or a list block.
    bool overlapsKnown(const Run& r) const;
};

// The 1018 bytes of one list block. `second` selects the {size, offset}
// layout of the second free list.
std::string encodeList(const std::vector<Run>& runs, uint64_t blockSize, bool second);

// Reads the entries of a list block (1018 bytes, block header included).
// Returns false with `why` set when the block is not a list block, when the
// count field is not 4 * n + 3 with n <= 126, or when an entry is not a
// whole, block-aligned run.
bool decodeList(const std::string& bytes, uint64_t blockSize, bool second, std::vector<Run>& out,
                std::string& why);

// The 8-byte mark written at the first byte of a free run.
std::array<uint8_t, 8> freeMark(uint64_t runBytes);

}  // namespace pelorix::memo
