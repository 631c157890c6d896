#include "sql/column_put.h"

#include <cstring>

namespace pelorix {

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
        case CellValue::Form::Text:
            // A column taking cells in binary form gets NULL as an empty
            // text: the field's empty value.
            if (!v.text.empty()) break;
            if (f.type == 'D') return putBinaryCell(f, rec, CellValue::ofDay(0), coercedLogical);
            return putBinaryCell(f, rec, CellValue::ofInteger(0), coercedLogical);
    }
    return PutResult::TypeError;
}

}  // namespace pelorix
