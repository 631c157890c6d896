#include "sql/column_put.h"

#include "sql/connection.h"

namespace pelorix {

ColumnPut putColumnText(WorkArea& wa, int pos, const ColumnDescription& d, std::optional<std::string_view> text) {
    using Form = WorkArea::TextForm;
    ColumnPut out;
    const std::string_view t = text.value_or(std::string_view());
    switch (d.SqlType) {
        case kSqlTypeChar:
        case kSqlTypeLongText: out.result = wa.putText(pos, t, Form::Chars); break;
        case kSqlTypeNumeric:
        case kSqlTypeNumericWide:
        case kSqlTypeFloating: out.result = wa.putText(pos, t.empty() ? std::string_view("0") : t, Form::Decimal); break;
        case kSqlTypeDate: out.result = wa.putText(pos, t, Form::IsoDate); break;
        case kSqlTypeYmdDate: out.result = wa.putText(pos, t, Form::CompactDate); break;
        case kSqlTypeLogical:
            out.result = wa.putLogical(pos, !t.empty() && t[0] == '1');
            out.coercedLogical = !t.empty() && t != "0" && t != "1";
            break;
        default: out.handled = false; break;
    }
    return out;
}

ColumnPut SR_CONNECTION::PutColumn(WorkArea& wa, int pos, const ColumnDescription& d, size_t) {
    return putColumnText(wa, pos, d, ColumnText(d.Position));
}

}  // namespace pelorix
