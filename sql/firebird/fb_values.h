// The text forms of Firebird values as the client layer hands them to the
// conversion: scaled integers digit for digit, dates and times, and floating
// numbers; and the binary form of those the export takes without a text.
#pragma once

#include "sql/cell_value.h"

#include <ibase.h>

#include <cstdint>
#include <string>

namespace pelorix {

// Integer v with scale s right-aligned in width w:
//   s = 0  v in w places;
//   s > 0  v in w places followed by s zeros;
//   s < 0  the integer part (with "-0" for negative values above -1) in
//          w + s - 1 places, a point and -s digits.
// Exact for every 64-bit value and every scale.
void appendScaledInteger(std::string& out, int64_t v, int scale, int width);

// "YYYY-MM-DD hh:mm:ss.ffff" (the fraction in ten-thousandths of a second).
void appendTimestamp(std::string& out, const ISC_TIMESTAMP& ts);
// "hh:mm:ss.ffff".
void appendTime(std::string& out, ISC_TIME t);
// "YYYY-MM-DD " (ten characters and a blank).
void appendDate(std::string& out, ISC_DATE d);

// The value in the buffer of column `v` (not NULL) as an export cell read
// straight from the buffer: SMALLINT, INTEGER and BIGINT with their scale as
// Integers, DATE as a Day, TIMESTAMP and TIME as themselves, BOOLEAN as the
// text "1" or "0". False for the other types, and for what keeps its text
// form: a positive scale (dialect 3 makes none) or one past 18 places, and a
// day or a time that the fixed-width texts cannot show (never sent: a
// server keeps its dates in years 1 to 9999).
bool fbBinaryCell(const XSQLVAR& v, CellValue& out);

// FLOAT with nine significant digits, enough to give back the same float
// (1234567.0 gives "1234567"; large and small values in exponent form).
void appendFloat(std::string& out, float f);
// DOUBLE PRECISION in fixed point with six decimals, at least 24 places, and a blank.
void appendDouble(std::string& out, double d);

}  // namespace pelorix
