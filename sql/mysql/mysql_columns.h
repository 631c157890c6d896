// How MySQL/MariaDB result columns become fields of a table file: the type
// mapping of a column description, and the conversion of the text values the
// server sends into typed values.
#pragma once

#include "base/value.h"
#include "sql/column_description.h"

#include <mysql.h>

#include <cstdint>
#include <string_view>

namespace pelorix {

// Value class of BIT columns: the bits as an unsigned integer.
inline constexpr int kSqlTypeMySqlBits = 116;

// FLOAT and DOUBLE columns without fixed decimals (the server reports 31).
inline constexpr unsigned kMySqlNotFixedDec = 31;
inline constexpr int kFloatFieldLen = 18;
inline constexpr int kFloatFieldDec = 6;

// The description of one result column. A type without a mapping of its own
// is logged ("Invalid data type in query : " + code in "sqlerror.log") and
// given a field type that keeps its value; `unmapped`, when given, says so.
ColumnDescription describeMySqlField(const MYSQL_FIELD& f, bool* unmapped = nullptr);

// The bits of a BIT value as the server sends them (big-endian bytes).
uint64_t mySqlBitsValue(std::string_view bytes);

// Converts one value (`p` may be nullptr for NULL) by the description's value
// class into `out`. Sets `coercedLogical` when a logical was made from a
// value other than "0", "1" or empty.
void convertMySqlValue(const char* p, unsigned long n, const ColumnDescription& d, Value& out, bool& coercedLogical);

}  // namespace pelorix
