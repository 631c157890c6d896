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

// How the text of a column of a value class goes into its field.
enum class TextRule { None, Chars, Decimal, IsoDate, CompactDate, Logical };

inline TextRule textRuleOf(int sqlType) {
    switch (sqlType) {
        case kSqlTypeChar:
        case kSqlTypeLongText: return TextRule::Chars;
        case kSqlTypeNumeric:
        case kSqlTypeNumericWide:
        case kSqlTypeFloating: return TextRule::Decimal;
        case kSqlTypeDate: return TextRule::IsoDate;
        case kSqlTypeYmdDate: return TextRule::CompactDate;
        case kSqlTypeLogical: return TextRule::Logical;
        default: return TextRule::None;
    }
}

// Writes `t` (empty for NULL) by `rule` into field `f` of `rec`, the record
// of `wa` made ready by recordForChange. NULL and empty values give what the
// row converters give for them: blanks, 0, the empty date, false, an empty
// memo. `coercedLogical` is set for a logical from a value other than 0, 1
// or empty.
inline PutResult putTextByRule(WorkArea& wa, char* rec, const FieldDesc& f, TextRule rule, std::string_view t,
                               bool& coercedLogical) {
    using Form = WorkArea::TextForm;
    switch (rule) {
        case TextRule::Chars: return wa.putTextInto(rec, f, t, Form::Chars);
        case TextRule::Decimal: return wa.putTextInto(rec, f, t.empty() ? std::string_view("0") : t, Form::Decimal);
        case TextRule::IsoDate: return wa.putTextInto(rec, f, t, Form::IsoDate);
        case TextRule::CompactDate: return wa.putTextInto(rec, f, t, Form::CompactDate);
        case TextRule::Logical:
            coercedLogical = !t.empty() && (t.size() != 1 || (t[0] != '0' && t[0] != '1'));
            return WorkArea::putLogicalInto(rec, f, !t.empty() && t[0] == '1');
        case TextRule::None: break;
    }
    return PutResult::TypeError;
}

// The put of one rule as a function of its own, chosen once per column of
// an export: the row loop then makes one call per value, with no switch.
using ColumnPut = PutResult (*)(WorkArea& wa, char* rec, const FieldDesc& f, std::string_view t,
                                bool& coercedLogical);

namespace column_put_detail {
template <TextRule R>
PutResult put(WorkArea& wa, char* rec, const FieldDesc& f, std::string_view t, bool& coercedLogical) {
    return putTextByRule(wa, rec, f, R, t, coercedLogical);
}
}  // namespace column_put_detail

inline ColumnPut columnPutOf(TextRule rule) {
    using column_put_detail::put;
    switch (rule) {
        case TextRule::Chars: return put<TextRule::Chars>;
        case TextRule::Decimal: return put<TextRule::Decimal>;
        case TextRule::IsoDate: return put<TextRule::IsoDate>;
        case TextRule::CompactDate: return put<TextRule::CompactDate>;
        case TextRule::Logical: return put<TextRule::Logical>;
        case TextRule::None: break;
    }
    return nullptr;
}

// Writes `text` (empty for NULL) of a column described by `d` into field
// `pos` of `wa`'s current record, as putTextByRule does. False when the
// column's value class has no text rule (nothing written); otherwise
// `result` tells how the put went. (The outcome goes through plain
// variables: a small struct returned in registers costs a stall per value
// here.)
inline bool putColumnText(WorkArea& wa, int pos, const ColumnDescription& d, std::string_view t, PutResult& result,
                          bool& coercedLogical) {
    const TextRule rule = textRuleOf(d.SqlType);
    if (rule == TextRule::None) return false;
    const FieldDesc* f = wa.visibleField(pos);
    if (f == nullptr) {
        result = PutResult::TypeError;
        return true;
    }
    char* rec = wa.recordForChange();
    result = rec != nullptr ? putTextByRule(wa, rec, *f, rule, t, coercedLogical) : PutResult::Refused;
    return true;
}

// The same for a value that may be NULL (nullopt), written as empty text.
inline bool putColumnText(WorkArea& wa, int pos, const ColumnDescription& d,
                          const std::optional<std::string_view>& text, PutResult& result, bool& coercedLogical) {
    return putColumnText(wa, pos, d, text ? *text : std::string_view(), result, coercedLogical);
}

}  // namespace pelorix
