// The byte layout of table files (.dbf): the 32-byte header, the
// 32-byte field descriptors, version bytes, blank records and the field rules
// applied on create and on open. Pure functions over byte buffers: nothing
// here touches a file, and every parser checks its bounds itself.
#pragma once

#include "base/value.h"
#include "table/memo_file.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix {

inline constexpr uint32_t kHeaderSize = 32;
inline constexpr uint32_t kDescriptorSize = 32;
inline constexpr uint32_t kMaxRecordLength = 65535;
inline constexpr uint32_t kMaxFields = 2046;  // 32 + 32*2046 + 2 = 65506 <= 65535

// Field flags (descriptor byte 18).
inline constexpr uint8_t kFlagHidden = 0x01;
inline constexpr uint8_t kFlagNullable = 0x02;
inline constexpr uint8_t kFlagBinary = 0x04;
inline constexpr uint8_t kFlagAutoInc = 0x08;

enum class TableKind { Standard, DBase4, Visual };

// How FIELDGET reads a field: from the memo file or with the checks of the
// general way (Slow), or decoded from the record buffer alone, by its kind
// of reading rule.
enum class FieldRead : uint8_t { Slow, Chars, Number, Date8, Logical, Other };

// One field of a table as the layer keeps it.
struct FieldDesc {
    std::string name;     // as stored, at most 10 characters
    char type = 'C';      // normalised letter: C N F D L M I B Y T @ = ^ + Q V P W G 0
    uint32_t len = 0;     // full length (C/Q/V up to 65535)
    uint32_t dec = 0;
    uint8_t flags = 0;
    uint32_t offset = 0;  // position inside the record (1 = right after the deletion mark)
    bool memo = false;    // value lives in the memo file (M, P, W, G, dBASE IV B10)
    bool readable = true; // the type has a reading rule (every type the open rules accept)
    uint32_t index = 0;   // slot number of its descriptor in the file (0-based)
    FieldRead read = FieldRead::Slow;  // set by the work area (fieldReadOf)
};

// Header state read from / written to bytes 0..31.
struct HeaderInfo {
    uint8_t version = 0x03;
    TableKind kind = TableKind::Standard;
    MemoKind memoKind = MemoKind::None;
    bool enciphered = false;
    bool structuralIndex = false;
    bool autoIncrement = false;      // visual 0x31
    uint32_t storedCount = 0;        // offset 4 (not used for anything)
    uint32_t headerLength = 0;       // offset 8
    uint32_t storedRecordLength = 0; // offset 10 (not used)
    std::array<uint8_t, 32> raw{};   // the bytes as read; kept bytes are written back
};

// Header parse result: nullopt for an unknown version byte (or short input).
std::optional<HeaderInfo> parseHeader(std::string_view bytes);

// The version byte the system writes for a table.
uint8_t versionByte(TableKind kind, bool hasMemo, MemoKind memoKind, bool autoIncrement);

// Builds the 32 header bytes: starts from `keep` (bytes 12..27, 29, 30..31 are
// taken over), recomputes the rest. `day` is today's day number.
std::array<uint8_t, 32> buildHeader(const std::array<uint8_t, 32>& keep, TableKind kind, bool hasMemo,
                                    MemoKind memoKind, bool autoIncrement, bool structuralIndex,
                                    uint32_t recordCount, uint32_t headerLength, uint32_t recordLength,
                                    int32_t day);

// Why a descriptor array was refused.
enum class DescriptorError { None, ShortRead, Rule };

struct DescriptorResult {
    DescriptorError error = DescriptorError::None;
    std::vector<FieldDesc> fields;
    uint32_t recordLength = 0;
    bool hasMemo = false;
    bool autoIncrement = false;
};

// Number of 32-byte descriptor slots for a header length (0 when < 32).
uint32_t descriptorSlots(uint32_t headerLength);
// Turns the descriptor slots (bytes from offset 32, slots*32 bytes) into
// fields with the per-letter open rules. A table without fields, a record
// length above 65535 or any broken rule gives DescriptorError::Rule.
DescriptorResult parseDescriptors(std::string_view slots, const HeaderInfo& hdr);

// One structure entry turned into a field (DBCREATE type table). `error` set
// when the letter or width is refused; `blankName` when the name is empty.
struct CreateField {
    FieldDesc field;
    bool blankName = false;
    bool refused = false;
    // Created as asked, the table could not be opened again (a "B" field
    // other than 8 bytes in a standard table, a hidden field whose name the
    // open does not accept).
    bool notReopenable = false;
};
CreateField fieldFromStructure(std::string_view name, std::string_view type, double len, double dec,
                               double flags);
// Name rule of the structure array: leading blanks/tabs/CR/LF skipped,
// trailing spaces dropped, a-z upper-cased, at most 63 characters.
std::string normaliseFieldName(std::string_view name);

// The 32 descriptor bytes written on create for a field.
std::array<uint8_t, 32> buildDescriptor(const FieldDesc& f);

// The bytes of a newly created table file: header, descriptors, 0x0D 0x00 and
// the end-of-file byte 0x1A.
std::string buildNewTableFile(const std::vector<FieldDesc>& fields, uint32_t recordLength, bool hasMemo,
                              int32_t day);

// Fills `rec` (record length bytes) with a blank record; autoincrement fields
// are left zero here (the work area fills them).
void fillBlankRecord(char* rec, uint32_t recordLength, const std::vector<FieldDesc>& fields);

// Record count from a file length, capped at 2^32-1.
uint32_t recordsFromLength(uint64_t fileLength, uint32_t headerLength, uint32_t recordLength);

// Little-endian helpers.
inline uint32_t getLE(const unsigned char* p, int n) {
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = (v << 8) | p[k];
    return v;
}
inline void putLE(unsigned char* p, uint64_t v, int n) {
    for (int k = 0; k < n; ++k) {
        p[k] = static_cast<unsigned char>(v & 0xFF);
        v >>= 8;
    }
}

}  // namespace pelorix
