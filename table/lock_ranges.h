// The byte ranges that stand for record, file and header/append locks of a
// shared table. Pure arithmetic; the work area takes the locks (write locks,
// through os::File).
//
// Why locks lie far beyond the data: on the system the table format comes
// from, a byte-range lock also stops other programs from reading the locked
// bytes. Locking the records' own bytes would make a locked record
// unreadable to every reader, so each lock stands on a byte the file does
// not reach; a record being changed stays readable to all. Here the locks
// are advisory (os_file.h), but the same offsets are kept so that other
// xBase programs locking the same table by the same conventions (the
// FoxPro-compatible locking of CDX-driver programs) and this one exclude each
// other. Every offset stays below 2 GiB (0x7FFFFFFF), the reach of the signed
// 32-bit lock offsets of older programs; the share lock of an open
// (os::kShareLockOffset, at 4 GiB) lies above all of them.
//
// Scheme 3, record-relative (a table without a structural index; P is
// 0x40000000, 1 GiB; L is 0x3FFFFFFD):
//   record n   1 byte at P + header length + (n - 1) * record length: the
//              record's first byte (its deletion flag), moved up by 1 GiB.
//              It lies beyond the end of any table under 1 GiB.
//   file       P + 1 .. P + L (0x40000001 .. 0x7FFFFFFD): the lock bytes of
//              every record that starts in the file's first 0x3FFFFFFD bytes,
//              so a file lock and a record lock of another holder exclude
//              each other without any record list.
//   header     1 byte at P: the file's first byte moved up by 1 GiB, outside
//              the file range. Taken (waiting: it is held only briefly) to
//              append and to rewrite the header, so that two appenders take
//              turns and each counts the records anew under it; an append
//              then locks its new record like any record lock, which fails
//              while another holds the file lock.
//
// Scheme 3, downwards (a structural ".cdx" index attached; P is 0x7FFFFFFE,
// L is 0x07FFFFFF). The lock bytes count down from just below 2 GiB by
// record number, whatever the record length:
//   record n   1 byte at P - n;
//   file       P - L .. P - 1: the lock bytes of records 1 .. L (134217727);
//   header     1 byte at P, above the file range.
// This layer never attaches a ".cdx" (work_area.cpp), so its tables use the
// record-relative variant; the downward one is kept for the arithmetic of
// the scheme as a whole.
#pragma once

#include <cstdint>

namespace pelorix {

struct LockRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// Lock scheme 3 as used by "DBFCDX": record-relative for tables without a
// structural index, downwards when one is attached (see above).
struct LockScheme {
    uint64_t position = 0;    // P
    uint64_t fileLength = 0;  // L
    bool downwards = false;

    static LockScheme scheme3(bool structuralIndex);

    // The lock byte of record `recNo` (1-based).
    LockRange record(uint64_t recNo, uint32_t headerLength, uint32_t recordLength) const;
    // The range whose lock is the file lock; it holds every record's lock byte.
    LockRange file() const;
    LockRange header() const;  // also the append lock
};

inline constexpr uint64_t kLockPosRecordRelative = 0x40000000ULL;
inline constexpr uint64_t kLockLenRecordRelative = 0x3FFFFFFDULL;
inline constexpr uint64_t kLockPosDownwards = 0x7FFFFFFEULL;
inline constexpr uint64_t kLockLenDownwards = 0x07FFFFFFULL;

}  // namespace pelorix
