/*
 * Translates table headers, field descriptors and blank records between raw bytes and structures.
 * On open, parseHeader comes first, because descriptorSlots needs its header length and
 * parseDescriptors needs its table kind to interpret letters and flags. On create,
 * fieldFromStructure turns each requested entry into a field, and buildNewTableFile joins
 * buildHeader and buildDescriptor into the file's first bytes. fieldFromStructure sets no offsets;
 * the caller must do so before fillBlankRecord uses the fields. No state is shared between calls.
 */
#include "table/dbf_format.h"

#include "base/day_number.h"

#include <cstring>

namespace pelorix {

std::optional<HeaderInfo> parseHeader(std::string_view bytes) {
    if (bytes.size() < kHeaderSize) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    HeaderInfo h;
    std::memcpy(h.raw.data(), b, kHeaderSize);
    h.version = b[0];
    // The version byte alone settles the table kind, the enciphered state and, except for Visual
    // tables, the memo kind. An unlisted value refuses the whole header.
    switch (b[0]) {
        case 0x02:
        case 0x03: break;
        case 0x83: h.memoKind = MemoKind::DBT; break;
        case 0xF5: h.memoKind = MemoKind::FPT; break;
        case 0xE5: h.memoKind = MemoKind::SMT; break;
        case 0x04:
        case 0x7B:
        case 0x8B:
            h.kind = TableKind::DBase4;
            h.memoKind = MemoKind::DBT;
            break;
        case 0x31: h.autoIncrement = true; [[fallthrough]];
        case 0x30:
            h.kind = TableKind::Visual;
            // Versions 0x30 and 0x31 do not say whether there is a memo file; bit 0x02 of byte 28
            // does. buildHeader sets the same bit, so the two must stay in step.
            if (b[28] & 0x02) h.memoKind = MemoKind::FPT;
            break;
        case 0x06: h.enciphered = true; break;
        case 0x86: h.enciphered = true; h.memoKind = MemoKind::DBT; break;
        case 0xE6: h.enciphered = true; h.memoKind = MemoKind::SMT; break;
        case 0xF6: h.enciphered = true; h.memoKind = MemoKind::FPT; break;
        default: return std::nullopt;
    }
    h.structuralIndex = (b[28] & 0x01) != 0;
    // Numbers are stored low byte first: the bytes 62 01 (hex) at offset 8 give a header length of
    // 0x0162 = 354.
    h.storedCount = getLE(b + 4, 4);
    h.headerLength = getLE(b + 8, 2);
    h.storedRecordLength = getLE(b + 10, 2);
    return h;
}

// autoIncrement counts only for Visual tables and memoKind only for Standard ones with a memo. In
// that last case any kind other than DBT or SMT is written as 0xF5.
uint8_t versionByte(TableKind kind, bool hasMemo, MemoKind memoKind, bool autoIncrement) {
    switch (kind) {
        case TableKind::Visual: return autoIncrement ? 0x31 : 0x30;
        case TableKind::DBase4: return hasMemo ? 0x8B : 0x03;
        case TableKind::Standard: break;
    }
    if (!hasMemo) return 0x03;
    switch (memoKind) {
        case MemoKind::DBT: return 0x83;
        case MemoKind::SMT: return 0xE5;
        default: return 0xF5;
    }
}

std::array<uint8_t, 32> buildHeader(const std::array<uint8_t, 32>& keep, TableKind kind, bool hasMemo,
                                    MemoKind memoKind, bool autoIncrement, bool structuralIndex,
                                    uint32_t recordCount, uint32_t headerLength, uint32_t recordLength,
                                    int32_t day) {
    // Starting from the old bytes carries over what is not recomputed, among it the code page mark
    // at byte 29. A new table passes zeros and so starts without a mark.
    std::array<uint8_t, 32> h = keep;
    h[0] = versionByte(kind, hasMemo, memoKind, autoIncrement);
    const CalendarDate cd = calendarFromDay(day);
    // The year is kept in one byte as an offset from 1900, so 2024 is stored as 124.
    h[1] = static_cast<uint8_t>(cd.year - 1900);
    h[2] = static_cast<uint8_t>(cd.month);
    h[3] = static_cast<uint8_t>(cd.day);
    putLE(h.data() + 4, recordCount, 4);
    // Only the low 16 bits are written here and for the record length; callers must keep both at
    // 65535 or less.
    putLE(h.data() + 8, headerLength, 2);
    putLE(h.data() + 10, recordLength, 2);
    uint8_t flags = structuralIndex ? 1 : 0;
    if (kind == TableKind::Visual && hasMemo) flags |= 2;
    h[28] = flags;
    return h;
}

uint32_t descriptorSlots(uint32_t headerLength) {
    // The division drops the bytes of the end mark: ten fields with a two-byte ending give (354 -
    // 32) / 32 = 10. A header with more room after the mark yields extra slots, which
    // parseDescriptors ignores by stopping at 0x0D.
    return headerLength < kHeaderSize ? 0 : (headerLength - kHeaderSize) / kDescriptorSize;
}

namespace {

// Flags a field has after open of a standard table.
uint8_t standardFlags(char type) {
    switch (type) {
        case 'G':
        case 'P':
        case 'Q':
        case 'W': return kFlagBinary;
        case '0': return kFlagHidden;
        default: return 0;
    }
}

}  // namespace

DescriptorResult parseDescriptors(std::string_view slots, const HeaderInfo& hdr) {
    DescriptorResult r;
    const size_t n = slots.size() / kDescriptorSize;
    // Fields start at 1 because byte 0 of a record is the deletion mark. The sum is 64 bits wide
    // and is checked after each field, so it cannot wrap before the limit catches it.
    uint64_t offset = 1;
    const bool visual = hdr.kind == TableKind::Visual;
    for (size_t k = 0; k < n; ++k) {
        const auto* d = reinterpret_cast<const unsigned char*>(slots.data()) + k * kDescriptorSize;
        // 0x0D in place of a name's first byte ends the list; without one, all the slots passed in
        // are read.
        if (d[0] == 0x0D) break;
        FieldDesc f;
        // The name may fill all ten bytes without a zero after it, so the length is bounded as
        // well as searched for.
        size_t nameLen = 0;
        while (nameLen < 10 && d[nameLen] != 0) ++nameLen;
        f.name.assign(reinterpret_cast<const char*>(d), nameLen);
        const char type = static_cast<char>(d[11]);
        const uint32_t b16 = d[16], b17 = d[17];
        f.index = static_cast<uint32_t>(k);
        bool ok = !f.name.empty();
        f.type = type;
        switch (type) {
            // Character fields have no decimals, so byte 17 serves as the high byte of the length:
            // 44 and 1 give 44 + 256 * 1 = 300.
            case 'C': f.len = b16 + 256 * b17; break;
            case 'N':
            case 'F': f.len = b16; f.dec = b17; break;
            case 'D': f.len = (b16 == 3 || b16 == 4) ? b16 : 8; break;
            case 'L': f.len = 1; break;
            case 'M': f.len = b16; f.memo = true; break;
            case 'I':
                f.len = (b16 >= 1 && b16 <= 4) || b16 == 8 ? b16 : 4;
                f.dec = b17;
                break;
            case 'Y':
                f.len = (b16 >= 1 && b16 <= 4) || b16 == 8 ? b16 : 8;
                f.dec = b17;
                break;
            case '2':
            case '4':
                f.type = 'I';
                f.len = static_cast<uint32_t>(type - '0');
                break;
            case 'B':
                // A 10-byte B is a memo reference only in a DBase4 table. Elsewhere it falls
                // through to the double rule and is refused, since that demands 8 bytes.
                if (hdr.kind == TableKind::DBase4 && b16 == 10) {
                    f.len = 10;
                    f.memo = true;
                    break;
                }
                [[fallthrough]];
            case '8':
            case 'O':
                f.type = 'B';
                f.len = b16;
                f.dec = b17;
                ok = ok && b16 == 8;
                break;
            case 'T': f.len = b16; ok = ok && (b16 == 4 || b16 == 8); break;
            case '@':
            case '=':
            case '^': f.len = b16; ok = ok && b16 == 8; break;
            case '+': f.len = b16; ok = ok && b16 == 4; break;
            case 'Q': f.len = b16 + 256 * b17; break;
            case 'V': f.len = b16 + 256 * b17; break;
            case 'P':
            case 'W':
            case 'G': f.len = b16; f.memo = true; break;
            case '0':
                f.len = b16;
                // The comparison is case-sensitive, and a hidden field with any other name refuses
                // the whole table.
                ok = ok && (f.name == "_NullFlags" || f.name == "_DBASELOCK");
                break;
            default: ok = false; break;
        }
        if (!ok) {
            r.error = DescriptorError::Rule;
            return r;
        }
        // Must come after the switch, because standardFlags looks at the normalised letter, not
        // the stored one.
        f.flags = visual ? d[18] : standardFlags(f.type);
        if (f.type == '0') f.flags |= kFlagHidden;
        if (f.memo) r.hasMemo = true;
        if (f.type == '+' || (f.flags & kFlagAutoInc)) r.autoIncrement = true;
        f.offset = static_cast<uint32_t>(offset);
        offset += f.len;
        // The offset already includes the deletion mark, so field lengths may add up to 65534 at
        // most.
        if (offset > kMaxRecordLength) {
            r.error = DescriptorError::Rule;
            return r;
        }
        r.fields.push_back(std::move(f));
    }
    // Also reached when there were no slots at all or the first one held the end mark.
    if (r.fields.empty()) {
        r.error = DescriptorError::Rule;
        return r;
    }
    r.recordLength = static_cast<uint32_t>(offset);
    return r;
}

std::string normaliseFieldName(std::string_view name) {
    size_t b = 0;
    while (b < name.size() && (name[b] == ' ' || name[b] == '\t' || name[b] == '\r' || name[b] == '\n')) ++b;
    size_t e = name.size();
    while (e > b && name[e - 1] == ' ') --e;
    // Only spaces are dropped at the end, so a trailing tab or line end stays part of the name.
    std::string r = upperAscii(name.substr(b, e - b));
    if (r.size() > 63) r.resize(63);
    return r;
}

namespace {
uint32_t clampCount(double v) {
    // Written as a negated comparison because every comparison with NaN is false. The cap below
    // keeps the cast defined, as converting a double beyond the range of uint32_t is not;
    // fractions are cut, so 12.7 becomes 12.
    if (!(v > 0)) return 0;  // negative and NaN count as 0
    if (v > 4e9) return 4000000000u;
    return static_cast<uint32_t>(v);
}
}  // namespace

// A blank name or an empty type returns at once with the field only partly filled. A refused width
// or letter merely sets the flag and carries on, so callers must test the flags before using the
// field.
CreateField fieldFromStructure(std::string_view name, std::string_view type, double lenIn, double decIn,
                               double flagsIn) {
    CreateField cf;
    std::string n = normaliseFieldName(name);
    if (n.empty()) {
        cf.blankName = true;
        return cf;
    }
    // Names that differ only after the tenth character become equal here, so a check for
    // duplicates has to look at the shortened names.
    if (n.size() > 10) n.resize(10);
    FieldDesc& f = cf.field;
    f.name = std::move(n);
    if (type.empty()) {
        cf.refused = true;
        return cf;
    }
    char t = type[0];
    // Only the first character of the type counts, in either case: "char" is taken as C.
    if (t >= 'a' && t <= 'z') t = static_cast<char>(t - 32);
    const uint32_t len = clampCount(lenIn);
    const uint32_t dec = clampCount(decIn);
    f.flags = static_cast<uint8_t>(clampCount(flagsIn) & 0xFF);
    f.type = t;
    switch (t) {
        case 'C':
            if (len > 65535) cf.refused = true;
            f.len = len;
            break;
        case 'N':
        case 'F':
            if (len > 255 || dec > 255) cf.refused = true;
            f.len = len;
            f.dec = dec;
            break;
        case 'D': f.len = (len == 3 || len == 4) ? len : 8; break;
        case 'L': f.len = 1; break;
        case 'M':
            // Width 4 is kept for a binary block number; any other request, 0 included, gives the
            // 10-character form. P, W and G follow the same rule.
            f.len = len == 4 ? 4 : 10;
            f.memo = true;
            break;
        case 'I':
            f.len = (len >= 1 && len <= 4) || len == 8 ? len : 4;
            if (dec > 255) cf.refused = true;
            f.dec = dec;
            break;
        case '2':
        case '4':
            f.type = 'I';
            f.len = static_cast<uint32_t>(t - '0');
            break;
        case 'B':
            // Length 10 asks for the memo form. Every other length, and the letters 8 and Z, gives
            // an 8-byte double, so the requested width is otherwise ignored.
            if (len == 10) {
                f.len = 10;
                f.memo = true;
                break;
            }
            [[fallthrough]];
        case '8':
        case 'Z':
            f.type = 'B';
            f.len = 8;
            if (dec > 255) cf.refused = true;
            f.dec = dec;
            break;
        case 'Y':
            f.type = 'I';
            f.len = 8;
            f.dec = 4;
            break;
        case 'T': f.len = len == 4 ? 4 : 8; break;
        case '@':
        case '=':
        case '^': f.len = 8; break;
        case '+': f.len = 4; break;
        // Brought into 1 to 255 instead of refused: 0 becomes 1 and 300 becomes 255.
        case 'Q': f.len = len == 0 ? 1 : (len > 255 ? 255 : len); break;
        case 'V':
            // Widths 0, 1, 2 and 5 become 6; 3, 4 and anything from 6 up are kept, subject to the
            // limit below.
            f.len = (len < 3 || len == 5) ? 6 : len;
            if (f.len > 65535) cf.refused = true;
            break;
        case 'P':
        case 'W':
        case 'G':
            f.len = len == 4 ? 4 : 10;
            f.memo = true;
            break;
        case '0':
            if (len > 255) cf.refused = true;
            f.len = len;
            break;
        default: cf.refused = true; break;
    }
    if ((f.type == 'T' && f.len == 8) || f.type == '@' || f.type == 'P' || f.type == 'W' || f.type == 'G')
        f.flags |= kFlagBinary;
    // New tables are standard tables: there a "B" field is an 8-byte double,
    // and names are upper-cased, so "_NullFlags" cannot be spelt as the open
    // requires.
    if (f.type == 'B' && f.len != 8) cf.notReopenable = true;
    // The name was upper-cased above, so of the two hidden names parseDescriptors accepts only
    // this one can still match.
    if (f.type == '0' && f.name != "_DBASELOCK") cf.notReopenable = true;
    return cf;
}

std::array<uint8_t, 32> buildDescriptor(const FieldDesc& f) {
    // Zero filling ends a name shorter than ten characters and leaves every byte not set below at
    // 0.
    std::array<uint8_t, 32> d{};
    const size_t n = f.name.size() < 10 ? f.name.size() : 10;
    std::memcpy(d.data(), f.name.data(), n);
    d[11] = static_cast<uint8_t>(f.type);
    d[16] = static_cast<uint8_t>(f.len & 0xFF);
    // Mirrors the reading rule: for these letters a length of 300 is split into 44 in byte 16 and
    // 1 in byte 17. For the others byte 17 carries the decimals.
    if (f.type == 'C' || f.type == 'Q' || f.type == 'V')
        d[17] = static_cast<uint8_t>((f.len >> 8) & 0xFF);
    else
        d[17] = static_cast<uint8_t>(f.dec & 0xFF);
    d[18] = f.flags;
    if (f.type == '+' || f.type == '^') {
        // Only + and ^ fields get these values: 1 as a four-byte number in bytes 19 to 22, and 1
        // in byte 23.
        putLE(d.data() + 19, 1, 4);
        d[23] = 1;
    }
    return d;
}

std::string buildNewTableFile(const std::vector<FieldDesc>& fields, uint32_t recordLength, bool hasMemo,
                              int32_t day) {
    // Three fields give 32 + 3 * 32 + 2 = 130, the 2 being the bytes 0x0D and 0x00. The
    // end-of-file byte lies outside the header, so the finished text has 131 bytes.
    const uint32_t hlen = kHeaderSize + kDescriptorSize * static_cast<uint32_t>(fields.size()) + 2;
    std::string out;
    out.reserve(hlen + 1);
    bool autoInc = false;
    for (const FieldDesc& f : fields)
        if (f.type == '+') autoInc = true;
    // The memo kind matters only when hasMemo is set: the version byte is then 0xF5, otherwise
    // 0x03.
    const auto h = buildHeader({}, TableKind::Standard, hasMemo, MemoKind::FPT, autoInc, false, 0, hlen,
                               recordLength, day);
    out.append(reinterpret_cast<const char*>(h.data()), h.size());
    for (const FieldDesc& f : fields) {
        const auto d = buildDescriptor(f);
        out.append(reinterpret_cast<const char*>(d.data()), d.size());
    }
    out.push_back('\x0D');
    out.push_back('\0');
    out.push_back('\x1A');  // end of file: the table holds no records yet
    return out;
}

void fillBlankRecord(char* rec, uint32_t recordLength, const std::vector<FieldDesc>& fields) {
    // Zero is the blank value for the binary types, so only the text types need a second pass. The
    // buffer must hold recordLength bytes, and at least one, since the deletion mark is written
    // regardless.
    std::memset(rec, 0, recordLength);
    rec[0] = ' ';
    for (const FieldDesc& f : fields) {
        bool spaces = false;
        switch (f.type) {
            case 'C':
            case 'N':
            case 'F':
            case 'L': spaces = true; break;
            // An 8-byte date is text and blank as spaces; the 3- and 4-byte forms are binary and
            // stay zero. Memo references follow the same split: ten characters get spaces, four
            // bytes stay zero.
            case 'D': spaces = f.len == 8; break;
            default: spaces = f.memo && f.len != 4; break;
        }
        // A field reaching past the record is left alone, so a wrong offset or length does not
        // write beyond the buffer.
        if (spaces && f.offset + f.len <= recordLength) std::memset(rec + f.offset, ' ', f.len);
    }
}

uint32_t recordsFromLength(uint64_t fileLength, uint32_t headerLength, uint32_t recordLength) {
    // Guards the division against zero and the unsigned subtraction against wrapping below zero.
    if (recordLength == 0 || fileLength <= headerLength) return 0;
    // An incomplete record at the end is not counted, nor is the end-of-file byte: with a header
    // of 130 and records of 20, a file of 191 bytes gives 61 / 20 = 3.
    const uint64_t n = (fileLength - headerLength) / recordLength;
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

}  // namespace pelorix
