// The byte ranges that stand for record, file and header/append locks of a
// shared table. Pure arithmetic; the work area takes the locks.
#pragma once

#include <cstdint>

namespace pelorix {

struct LockRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// Lock scheme 3 as used by "DBFCDX": record-relative for tables without a
// structural index, downwards when one is attached.
struct LockScheme {
    uint64_t position = 0;    // P
    uint64_t fileLength = 0;  // L
    bool downwards = false;

    static LockScheme scheme3(bool structuralIndex);

    LockRange record(uint64_t recNo, uint32_t headerLength, uint32_t recordLength) const;
    LockRange file() const;
    LockRange header() const;  // also the append lock
};

inline constexpr uint64_t kLockPosRecordRelative = 0x40000000ULL;
inline constexpr uint64_t kLockLenRecordRelative = 0x3FFFFFFDULL;
inline constexpr uint64_t kLockPosDownwards = 0x7FFFFFFEULL;
inline constexpr uint64_t kLockLenDownwards = 0x07FFFFFFULL;

}  // namespace pelorix
