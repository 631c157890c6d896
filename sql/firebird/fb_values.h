// The text forms of Firebird values as the client layer hands them to the
// conversion: scaled integers digit for digit, dates and times, and floating
// numbers.
#pragma once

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

// FLOAT with nine significant digits, enough to give back the same float
// (1234567.0 gives "1234567"; large and small values in exponent form).
void appendFloat(std::string& out, float f);
// DOUBLE PRECISION in fixed point with six decimals, at least 24 places, and a blank.
void appendDouble(std::string& out, double d);

}  // namespace pelorix
