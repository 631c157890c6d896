// The export's write path for one value: every backend hands the values of
// the current row as cells (a text as the server sent it, or a number, a day
// or a time already in binary form), and one put per column writes each cell
// into its field of the output table, converted once.
//
// Inline: it runs once per value of every exported row.
#pragma once

#include "sql/cell_value.h"
#include "sql/column_description.h"
#include "sql/export_report.h"
#include "table/work_area.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pelorix {

// How a text cell of a value class goes into its field. A column whose class
// has no text rule (None) takes only cells in binary form.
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

// Writes text `t` by `rule` into field `f` of `rec`, the record of `wa` made
// ready by recordForChange. `coercedLogical` is set for a logical made from a
// value other than 0, 1 or empty.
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

// Writes a cell in binary form into field `f`, by the field's type: a
// number digit for digit into N/F (rounded half away from zero to the
// field's decimals), a day into D (the empty date when the day has no year a
// D field can hold), into L true for a number above 0, with `coercedLogical`
// set for a number other than 0 and 1, and a Timestamp or a Time into C as
// the bytes of its text (cut or padded with blanks as a text is). An empty
// text (NULL) is the field's empty value: 0, false, the empty date.
PutResult putBinaryCell(const FieldDesc& f, char* rec, const CellValue& v, bool& coercedLogical);

// A Timestamp or a Time into memo field `f` as its text; another binary
// form does not go into a memo (TypeError).
PutResult putBinaryCellIntoMemo(WorkArea& wa, char* rec, const FieldDesc& f, const CellValue& v);

// The put of one column, chosen once per column of an export: the row loop
// then makes one call per value, with no switch on the rule.
using ColumnPut = PutResult (*)(WorkArea& wa, char* rec, const FieldDesc& f, const CellValue& v,
                                bool& coercedLogical);

namespace column_put_detail {
// The put of a text cell, also for a backend that has the column's text at
// hand and makes no cell. A column without a text rule takes a text as
// NULL or not at all.
template <TextRule R>
PutResult putText(WorkArea& wa, char* rec, const FieldDesc& f, std::string_view t, bool& coercedLogical) {
    if constexpr (R == TextRule::None) return putBinaryCell(f, rec, CellValue::ofText(t), coercedLogical);
    else return putTextByRule(wa, rec, f, R, t, coercedLogical);
}

template <TextRule R>
PutResult put(WorkArea& wa, char* rec, const FieldDesc& f, const CellValue& v, bool& coercedLogical) {
    if (R != TextRule::None && v.form == CellValue::Form::Text) [[likely]]
        return putText<R>(wa, rec, f, v.text, coercedLogical);
    // A table the export appends to may hold a column of texts in a memo.
    if (R == TextRule::Chars && f.memo) [[unlikely]]
        return putBinaryCellIntoMemo(wa, rec, f, v);
    return putBinaryCell(f, rec, v, coercedLogical);
}
}  // namespace column_put_detail

// A column's put of a text cell, given the text.
using ColumnTextPut = PutResult (*)(WorkArea& wa, char* rec, const FieldDesc& f, std::string_view t,
                                    bool& coercedLogical);

inline ColumnTextPut columnTextPutOf(TextRule rule) {
    using column_put_detail::putText;
    switch (rule) {
        case TextRule::Chars: return putText<TextRule::Chars>;
        case TextRule::Decimal: return putText<TextRule::Decimal>;
        case TextRule::IsoDate: return putText<TextRule::IsoDate>;
        case TextRule::CompactDate: return putText<TextRule::CompactDate>;
        case TextRule::Logical: return putText<TextRule::Logical>;
        case TextRule::None: break;
    }
    return putText<TextRule::None>;
}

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
    return put<TextRule::None>;
}

// One written column of an export: the cell it reads, the field it fills
// and its puts, of a cell and of a text cell.
struct ColumnPlan {
    size_t column;  // index into the descriptions and the row's cells
    const FieldDesc* field;
    ColumnPut put;
    ColumnTextPut textPut;
};

// Where the values of the current row go: the columns written (in the
// order of the result), the record, what is counted. Made once per export.
struct RowTarget {
    WorkArea& area;
    std::span<const ColumnPlan> plan;
    std::span<const size_t> columns;  // the plan's columns, as RowValues takes them
    ExportCounts& counts;
    const ColumnList& fields;
    const std::string& file;

    // What a put said, when it was not a plain success: counted, or the end
    // of the table (raised).
    void note(const ColumnPlan& p, PutResult r, bool coercedLogical) const {
        if (coercedLogical) ++counts.logicalCoerced[p.column];
        if (r == PutResult::WidthError) ++counts.overflow[p.column];
        else if (r != PutResult::Ok) failed(p);
    }
    [[noreturn]] void failed(const ColumnPlan& p) const;
    // The row has no values to read (no current row, a column missing).
    [[noreturn]] static void unreadable();
};

}  // namespace pelorix
