// The export's write path for one column: the value as the server sent it
// (text) goes straight into the field of the output table, converted once by
// the column's value class. Shared by every backend that can hand out its
// row values as text.
#pragma once

#include "sql/column_description.h"
#include "table/work_area.h"

#include <optional>
#include <string_view>

namespace pelorix {

struct ColumnPut {
    bool handled = true;         // false: the value class has no text rule here
    PutResult result = PutResult::Ok;
    bool coercedLogical = false; // a logical from a value other than 0, 1 or empty
};

// Writes `text` (nullopt for NULL) of a column described by `d` into field
// `pos` of `wa`'s current record. NULL and empty values give what the row
// converters give for them: blanks, 0, the empty date, false, an empty memo.
ColumnPut putColumnText(WorkArea& wa, int pos, const ColumnDescription& d, std::optional<std::string_view> text);

}  // namespace pelorix
