// Cell texts of a table as the viewer shows them, and as the CSV output of
// the command line writes them. Free of any window toolkit: the desktop grid
// and the terminal both build their cells from these functions.
//
// Viewer cells by field type:
//   C        the text as stored (trailing blanks kept)
//   N, F     the number right-aligned in the field's length, with its decimals
//   D        "mm/dd/yy" ("  /  /  " for the empty date)
//   L        "T" or "F"
//   M        "<texto>" when the memo is empty, "<TEXTO>" otherwise (also the
//            binary memo types P, W, G and the memo-backed B of length 10)
//   I, Y, +, ^, B   the number right-aligned in cellWidth() with the field's
//            decimals (B without decimals: the shortest exact form)
//   T, @, =  "mm/dd/yy hh:mm:ss" (T of length 4: "hh:mm:ss")
//   Q        the bytes without the trailing zero bytes that pad the field
//   others   text by the kind of value read
//
// CSV cells: C without trailing blanks, numbers with the field's decimals and
// no padding (doubles whose fixed form would exceed 32 characters in their
// shortest exact form), dates "YYYY-MM-DD", date-times "YYYY-MM-DD hh:mm:ss.mmm",
// logicals "T"/"F", memo text in full; empty dates and date-times give "".
#pragma once

#include "base/value.h"

#include <string>
#include <string_view>

namespace pelorix {

// What a cell needs to know of its field: the type letter, length and
// decimals of a structure entry.
struct CellField {
    char type = 'C';
    int len = 0;
    int dec = 0;
};

// The field of one structure entry {name, type, len, dec, ...}; type 'U'
// when the entry is not shaped like that.
CellField cellFieldFromStructure(const Value& entry);

// True for the fields whose value lives in the memo file.
bool isMemoField(const CellField& f);

// The viewer's cell text of a value read from the field.
std::string cellText(const CellField& f, const Value& v);

// The viewer's cell text of field `pos` of the current record of the current
// work area. A memo field is shown from whether its value is empty, found
// without reading the value.
std::string cellTextAt(const CellField& f, int pos);

// The width in characters of the viewer's cells of a field (the text of
// cellText() fits it for every value the field can hold, C fields excepted
// when their text is not single-byte).
int cellWidth(const CellField& f);

// The CSV text of a value read from the field, before quoting.
std::string csvText(const CellField& f, const Value& v);

// The text as one CSV field: enclosed in double quotes, with inner quotes
// doubled, when it holds a comma, a double quote, a carriage return or a line
// feed; unchanged otherwise.
std::string csvQuote(std::string_view text);

}  // namespace pelorix
