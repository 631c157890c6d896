// The export's write path for one column: the value as the server sent it
// (text) goes straight into the field of the output table, converted once by
// the column's value class. Shared by every backend that can hand out its
// row values as text.
//
// Inline: it runs once per value of every exported row.
#pragma once

#include "sql/column_description.h"
#include "table/work_area.h"

#include <optional>
#include <string_view>

namespace pelorix {

// Writes `text` (empty for NULL) of a column described by `d` into field
// `pos` of `wa`'s current record. NULL and empty values give what the row
// converters give for them: blanks, 0, the empty date, false, an empty memo.
// False when the column's value class has no text rule (nothing written);
// otherwise `result` tells how the put went, and `coercedLogical` is set for
// a logical from a value other than 0, 1 or empty. (The outcome goes through
// plain variables: a small struct returned in registers costs a stall per
// value here.)
inline bool putColumnText(WorkArea& wa, int pos, const ColumnDescription& d, std::string_view t, PutResult& result,
                          bool& coercedLogical) {
    using Form = WorkArea::TextForm;
    switch (d.SqlType) {
        case kSqlTypeChar:
        case kSqlTypeLongText: result = wa.putText(pos, t, Form::Chars); return true;
        case kSqlTypeNumeric:
        case kSqlTypeNumericWide:
        case kSqlTypeFloating: result = wa.putText(pos, t.empty() ? std::string_view("0") : t, Form::Decimal); return true;
        case kSqlTypeDate: result = wa.putText(pos, t, Form::IsoDate); return true;
        case kSqlTypeYmdDate: result = wa.putText(pos, t, Form::CompactDate); return true;
        case kSqlTypeLogical:
            result = wa.putLogical(pos, !t.empty() && t[0] == '1');
            coercedLogical = !t.empty() && t != "0" && t != "1";
            return true;
        default: return false;
    }
}

// The same for a value that may be NULL (nullopt), written as empty text.
inline bool putColumnText(WorkArea& wa, int pos, const ColumnDescription& d,
                          const std::optional<std::string_view>& text, PutResult& result, bool& coercedLogical) {
    return putColumnText(wa, pos, d, text ? *text : std::string_view(), result, coercedLogical);
}

}  // namespace pelorix
