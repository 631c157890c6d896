#include "table/lock_ranges.h"

namespace pelorix {

LockScheme LockScheme::scheme3(bool structuralIndex) {
    if (structuralIndex) return {kLockPosDownwards, kLockLenDownwards, true};
    return {kLockPosRecordRelative, kLockLenRecordRelative, false};
}

LockRange LockScheme::record(uint64_t recNo, uint32_t headerLength, uint32_t recordLength) const {
    if (downwards) return {position - recNo, 1};
    return {position + headerLength + (recNo - 1) * recordLength, 1};
}

LockRange LockScheme::file() const {
    if (downwards) return {position - fileLength, fileLength};
    return {position + 1, fileLength};
}

LockRange LockScheme::header() const { return {position, 1}; }

}  // namespace pelorix
