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

// How a column's text goes into its field, told once per export from the
// column's rule and the field it fills, so that the field's type is checked
// then and not for every value. Binary: a column without a text rule, which
// takes a text as a cell in binary form (NULL, or a TypeError); Mismatch: a
// field the rule's texts do not go into (a TypeError).
enum class TextStep : uint8_t { Chars, Memo, Decimal, IsoDate, CompactDate, Logical, Binary, Mismatch };

inline TextStep textStepOf(TextRule rule, const FieldDesc& f) {
    const bool date8 = f.type == 'D' && f.len == 8;
    switch (rule) {
        case TextRule::Chars: return f.memo ? TextStep::Memo : f.type == 'C' ? TextStep::Chars : TextStep::Mismatch;
        case TextRule::Decimal: return f.type == 'N' || f.type == 'F' ? TextStep::Decimal : TextStep::Mismatch;
        case TextRule::IsoDate: return date8 ? TextStep::IsoDate : TextStep::Mismatch;
        case TextRule::CompactDate: return date8 ? TextStep::CompactDate : TextStep::Mismatch;
        case TextRule::Logical: return f.type == 'L' ? TextStep::Logical : TextStep::Mismatch;
        case TextRule::None: break;
    }
    return TextStep::Binary;
}

// Writes text `t` by `step` (textStepOf the column's rule and `f`) into
// field `f` of `rec`, the record of `wa` made ready by recordForChange: the
// bytes cut or blank-padded (into a memo: stored, the reference in the
// field); a decimal text digit for digit (empty: 0; too wide: asterisks,
// WidthError); a date, the empty date when impossible; a logical, true for
// "1", with `coercedLogical` set for a text other than "0", "1" or empty.
// Inline into the backends' row loops, with no call of its own.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline PutResult putTextByStep(TextStep step, WorkArea& wa, char* rec, const FieldDesc& f, std::string_view t,
                               bool& coercedLogical) {
    using Form = WorkArea::TextForm;
    switch (step) {
        case TextStep::Chars: return WorkArea::putCharsInto(rec, f, t);
        case TextStep::Memo: return wa.putMemoTextInto(rec, f, t);
        case TextStep::Decimal: return WorkArea::putDecimalInto(rec, f, t);  // empty (NULL): no digits, 0
        case TextStep::IsoDate: WorkArea::putDateOfType(rec, f, t, Form::IsoDate); return PutResult::Ok;
        case TextStep::CompactDate: WorkArea::putDateOfType(rec, f, t, Form::CompactDate); return PutResult::Ok;
        case TextStep::Logical:
            coercedLogical = !t.empty() && (t.size() != 1 || (t[0] != '0' && t[0] != '1'));
            rec[f.offset] = !t.empty() && t[0] == '1' ? 'T' : 'F';
            return PutResult::Ok;
        case TextStep::Binary: return putBinaryCell(f, rec, CellValue::ofText(t), coercedLogical);
        case TextStep::Mismatch: break;
    }
    return PutResult::TypeError;
}

// The put of a cell into one column, chosen once per column of an export:
// the row loop then makes one call per value, with no switch on the rule.
using ColumnPut = PutResult (*)(WorkArea& wa, char* rec, const FieldDesc& f, const CellValue& v,
                                bool& coercedLogical);

namespace column_put_detail {
template <TextRule R>
PutResult put(WorkArea& wa, char* rec, const FieldDesc& f, const CellValue& v, bool& coercedLogical) {
    if (R != TextRule::None && v.form == CellValue::Form::Text) [[likely]]
        return putTextByStep(textStepOf(R, f), wa, rec, f, v.text, coercedLogical);
    // A table the export appends to may hold a column of texts in a memo.
    if (R == TextRule::Chars && f.memo) [[unlikely]]
        return putBinaryCellIntoMemo(wa, rec, f, v);
    return putBinaryCell(f, rec, v, coercedLogical);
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
    return put<TextRule::None>;
}

// One written column of an export: the cell it reads, the field it fills,
// its put of a cell, and how a text of it goes in (for a backend that has
// the row's texts at hand and makes no cells).
struct ColumnPlan {
    size_t column;  // index into the descriptions and the row's cells
    const FieldDesc* field;
    ColumnPut put;
    TextStep step;  // textStepOf the column's rule and this field
};

// A text of the current row into its column's field.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline PutResult putTextOf(const ColumnPlan& p, WorkArea& wa, char* rec, std::string_view t, bool& coercedLogical) {
    return putTextByStep(p.step, wa, rec, *p.field, t, coercedLogical);
}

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
