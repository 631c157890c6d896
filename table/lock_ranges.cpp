#include "table/lock_ranges.h"

// Which byte stands for which lock, and why there: lock_ranges.h.

namespace pelorix {

LockScheme LockScheme::scheme3(bool structuralIndex) {
    if (structuralIndex) return {kLockPosDownwards, kLockLenDownwards, true};
    return {kLockPosRecordRelative, kLockLenRecordRelative, false};
}

LockRange LockScheme::record(uint64_t recNo, uint32_t headerLength, uint32_t recordLength) const {
    // Downwards: one byte per record number below P. Record-relative: the
    // record's own offset in the file, moved up by P.
    if (downwards) return {position - recNo, 1};
    return {position + headerLength + (recNo - 1) * recordLength, 1};
}

LockRange LockScheme::file() const {
    // Both variants: the L bytes next to P that hold the record lock bytes,
    // P itself (the header lock) left out.
    if (downwards) return {position - fileLength, fileLength};
    return {position + 1, fileLength};
}

LockRange LockScheme::header() const { return {position, 1}; }

}  // namespace pelorix
