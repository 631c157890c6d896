// Reads the text form in which servers send numbers ("12.50", "-3", "12,5",
// "1.5E+02", "1e20") into a Number carrying the display format of its column.
#pragma once

#include "base/value.h"

#include <string_view>

namespace pelorix {

// Every "," counts as "."; an exponent starts at "E" or "e" followed by an
// optional sign and one to three digits; the rest is read as a decimal number
// (leading blanks, sign, digits, one point, digits; reading stops at the first
// other character; no digits gives 0). A text without point, comma or
// exponent is an integer (a floating number when it does not fit 64 bits).
// The result shows `dec` decimals and an integer part of len - dec - 1
// positions when dec > 0, else len positions.
Number numericFromText(std::string_view text, int len, int dec);

}  // namespace pelorix
