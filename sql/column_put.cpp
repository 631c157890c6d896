#include "sql/column_put.h"

#include "base/day_number.h"

#include <algorithm>
#include <cstring>

namespace pelorix {

namespace {

// The written forms of the clock cells: "hh:mm:ss.ffff" and
// "YYYY-MM-DD hh:mm:ss.ffff", the fraction in ten-thousandths of a second.
constexpr uint32_t kTimeChars = 13;
constexpr uint32_t kTimestampChars = 24;
constexpr uint32_t kTicksPerSecond = 10000;

void writeTwo(char* p, uint32_t v) {
    p[0] = static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
}

void writeTime(char* p, uint32_t ticks) {
    const uint32_t seconds = ticks / kTicksPerSecond;
    const uint32_t fraction = ticks % kTicksPerSecond;
    writeTwo(p, seconds / 3600);
    p[2] = ':';
    writeTwo(p + 3, seconds / 60 % 60);
    p[5] = ':';
    writeTwo(p + 6, seconds % 60);
    p[8] = '.';
    writeTwo(p + 9, fraction / 100);
    writeTwo(p + 11, fraction % 100);
}

// The text of a Timestamp or a Time cell into `out` (room for
// kTimestampChars); its length, 0 for a day whose year has not four digits.
uint32_t writeClockText(const CellValue& v, char* out) {
    if (v.form == CellValue::Form::Time) {
        writeTime(out, v.ticks);
        return kTimeChars;
    }
    const CalendarDate c = calendarFromDay(v.day);
    if (c.year < 1 || c.year > 9999) return 0;
    const auto year = static_cast<uint32_t>(c.year);
    writeTwo(out, year / 100);
    writeTwo(out + 2, year % 100);
    out[4] = '-';
    writeTwo(out + 5, c.month);
    out[7] = '-';
    writeTwo(out + 8, c.day);
    out[10] = ' ';
    writeTime(out + 11, v.ticks);
    return kTimestampChars;
}

// A clock cell into a C field: its text cut to the field or padded with
// blanks, written in place when the field holds it whole (as in every table
// the export makes).
PutResult putClockCell(const FieldDesc& f, char* p, const CellValue& v) {
    if (f.type != 'C') return PutResult::TypeError;
    const uint32_t whole = v.form == CellValue::Form::Time ? kTimeChars : kTimestampChars;
    char buf[kTimestampChars];
    char* out = f.len >= whole ? p : buf;
    const uint32_t n = writeClockText(v, out);
    if (n == 0) return PutResult::TypeError;
    const uint32_t kept = std::min(n, f.len);
    if (out == buf) std::memcpy(p, buf, kept);
    std::memset(p + kept, ' ', f.len - kept);
    return PutResult::Ok;
}

}  // namespace

PutResult putBinaryCell(const FieldDesc& f, char* rec, const CellValue& v, bool& coercedLogical) {
    char* p = rec + f.offset;
    switch (v.form) {
        case CellValue::Form::Integer: {
            if (f.type == 'L') {
                const uint64_t one = [&] {
                    uint64_t u = 1;
                    for (uint8_t k = 0; k < v.decimals && u <= UINT64_MAX / 10; ++k) u *= 10;
                    return u;
                }();
                coercedLogical = v.magnitude != 0 && (v.negative || v.magnitude != one);
                return WorkArea::putLogicalInto(rec, f, !v.negative && v.magnitude != 0);
            }
            if (f.type != 'N' && f.type != 'F') return PutResult::TypeError;
            return formatScaledInteger(v.negative, v.magnitude, v.decimals, f.len, f.dec, p) ? PutResult::Ok
                                                                                            : PutResult::WidthError;
        }
        case CellValue::Form::Day:
            if (f.type != 'D' || f.len != 8) return PutResult::TypeError;
            if (!ymdFromDayNumber(v.day, p)) std::memset(p, ' ', 8);
            return PutResult::Ok;
        case CellValue::Form::Timestamp:
        case CellValue::Form::Time: return putClockCell(f, p, v);
        case CellValue::Form::Text:
            // A column taking cells in binary form gets NULL as an empty
            // text: the field's empty value.
            if (!v.text.empty()) break;
            if (f.type == 'D') return putBinaryCell(f, rec, CellValue::ofDay(0), coercedLogical);
            return putBinaryCell(f, rec, CellValue::ofInteger(0), coercedLogical);
    }
    return PutResult::TypeError;
}

PutResult putBinaryCellIntoMemo(WorkArea& wa, char* rec, const FieldDesc& f, const CellValue& v) {
    if (v.form != CellValue::Form::Timestamp && v.form != CellValue::Form::Time) return PutResult::TypeError;
    char text[kTimestampChars];
    const uint32_t n = writeClockText(v, text);
    if (n == 0) return PutResult::TypeError;
    return wa.putTextInto(rec, f, std::string_view(text, n), WorkArea::TextForm::Chars);
}

}  // namespace pelorix
