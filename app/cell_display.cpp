#include "app/cell_display.h"

#include "base/day_number.h"
#include "table/table_ops.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace pelorix {

namespace {

// 9999-12-31: later day numbers have no four-digit year.
constexpr int32_t kLastShownDay = 5373484;

const std::string kEmptyMemo = "<texto>";
const std::string kFilledMemo = "<TEXTO>";
const std::string kListText = "<lista>";
constexpr int kDateTimeWidth = 17;  // "mm/dd/yy hh:mm:ss"
// Doubles whose fixed form would be longer are written in their shortest form.
constexpr size_t kCsvDoubleLimit = 32;

bool dayShown(int32_t day) { return day >= kFirstValidDay && day <= kLastShownDay; }

// "mm/dd/yy"; the empty date is "  /  /  ", a day beyond year 9999 "??/??/??".
std::string viewerDate(int32_t day) {
    if (day < kFirstValidDay) return "  /  /  ";
    if (!dayShown(day)) return "?\?/?\?/?\?";
    const CalendarDate c = calendarFromDay(day);
    const int yy = ((c.year % 100) + 100) % 100;
    return fmt::format("{:02}/{:02}/{:02}", c.month, c.day, yy);
}

// "YYYY-MM-DD"; "" for the empty date and for days beyond year 9999.
std::string csvDate(int32_t day) {
    if (!dayShown(day)) return {};
    const CalendarDate c = calendarFromDay(day);
    return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

// Milliseconds since midnight as "hh:mm:ss" (with ".mmm" when asked). The
// stored value is unsigned; a value beyond one day shows more than 23 hours.
std::string timeText(int32_t millis, bool withMillis) {
    const uint32_t ms = static_cast<uint32_t>(millis);
    const uint32_t secs = ms / 1000;
    std::string s = fmt::format("{:02}:{:02}:{:02}", secs / 3600, secs / 60 % 60, secs % 60);
    if (withMillis) s += fmt::format(".{:03}", ms % 1000);
    return s;
}

bool emptyDateTime(const DateTime& t) { return t.day < kFirstValidDay && t.millis == 0; }

std::string viewerDateTime(const DateTime& t) {
    if (emptyDateTime(t)) return std::string(kDateTimeWidth, ' ');
    return viewerDate(t.day) + " " + timeText(t.millis, false);
}

std::string csvDateTime(const DateTime& t) {
    if (emptyDateTime(t)) return {};
    if (!dayShown(t.day)) return timeText(t.millis, true);
    return csvDate(t.day) + " " + timeText(t.millis, true);
}

// The shortest text that reads back as the same double.
std::string shortestText(double d) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

// A number as decimal text with `dec` decimals, no padding. Zero carries no
// sign; values that are not finite give their shortest text ("inf", "nan").
std::string numberText(const Number& n, int dec) {
    if (dec < 0) dec = 0;
    if (n.isInteger) {
        std::string s = fmt::format("{}", n.i);
        if (dec > 0) s += "." + std::string(static_cast<size_t>(dec), '0');
        return s;
    }
    if (!std::isfinite(n.d)) return shortestText(n.d);
    std::string s = fmt::format("{:.{}f}", n.d, dec);
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// A double field: with decimals in fixed form (unless that gets longer than
// the cell), without decimals in the shortest exact form.
std::string doubleText(const Number& n, int dec, size_t limit) {
    if (dec > 0 && std::isfinite(n.asDouble())) {
        std::string s = numberText(Number::floating(n.asDouble()), dec);
        if (s.size() <= limit) return s;
    }
    if (n.isInteger) return fmt::format("{}", n.i);
    const double d = n.d == 0.0 ? 0.0 : n.d;
    return shortestText(d);
}

std::string padLeft(std::string s, int width) {
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
    return s;
}

// The number text in exactly `len` characters: right-aligned; when it does
// not fit, a leading zero before the point is dropped ("0.5" -> ".5", as the
// field stores it), and if it still does not fit the field shows asterisks.
std::string fieldNumber(const Number& n, int len, int dec) {
    std::string s = numberText(n, dec);
    if (static_cast<int>(s.size()) > len) {
        if (s.rfind("0.", 0) == 0) s.erase(0, 1);
        else if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
    }
    if (static_cast<int>(s.size()) > len) return std::string(static_cast<size_t>(len > 0 ? len : 0), '*');
    return padLeft(std::move(s), len);
}

int integerWidth(int bytes, int dec) {
    int base;
    switch (bytes) {
        case 1: base = 4; break;
        case 2: base = 6; break;
        case 3: base = 8; break;
        case 8: base = 20; break;
        default: base = 11; break;
    }
    if (dec <= 0) return base;
    return std::max(base + 1, dec + 3);
}

// Text by the kind of the value alone, for fields without a rule of their
// own and for values of an unexpected kind.
std::string genericViewer(const Value& v) {
    if (v.isText()) return std::string(v.text());
    if (v.isNumber()) {
        const Number& n = v.number();
        return n.isInteger || n.decimals > 0 ? numberText(n, n.decimals) : shortestText(n.d);
    }
    if (v.isDate()) return viewerDate(v.date().day);
    if (v.isDateTime()) return viewerDateTime(v.dateTime());
    if (v.isLogical()) return v.logical() ? "T" : "F";
    if (v.isList()) return kListText;
    return {};
}

std::string genericCsv(const Value& v) {
    if (v.isDate()) return csvDate(v.date().day);
    if (v.isDateTime()) return csvDateTime(v.dateTime());
    return genericViewer(v);
}

std::string withoutTrailingZeros(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == '\0') --n;
    return std::string(s.substr(0, n));
}

}  // namespace

CellField cellFieldFromStructure(const Value& entry) {
    CellField f{'U', 0, 0};
    if (!entry.isList()) return f;
    const List& e = entry.list();
    if (e.size() < 4 || !e[1].isText() || e[1].text().empty() || !e[2].isNumber() || !e[3].isNumber())
        return f;
    f.type = e[1].text()[0];
    f.len = static_cast<int>(e[2].toInt());
    f.dec = static_cast<int>(e[3].toInt());
    return f;
}

bool isMemoField(const CellField& f) {
    switch (f.type) {
        case 'M':
        case 'P':
        case 'W':
        case 'G': return true;
        case 'B': return f.len == 10;
        default: return false;
    }
}

int cellWidth(const CellField& f) {
    if (isMemoField(f)) return static_cast<int>(kEmptyMemo.size());
    switch (f.type) {
        case 'C':
        case 'Q':
        case 'N':
        case 'F': return f.len;
        case 'D': return 8;
        case 'L': return 1;
        case 'I':
        case 'Y': return integerWidth(f.len, f.dec);
        case '+': return 11;
        case '^': return 20;
        case 'B':
        case 'O': return 20;
        case 'T': return f.len == 4 ? 8 : kDateTimeWidth;
        case '@':
        case '=': return kDateTimeWidth;
        default: return std::max(f.len, 10);
    }
}

std::string cellText(const CellField& f, const Value& v) {
    if (isMemoField(f)) {
        const bool empty = v.isNil() || (v.isText() && v.text().empty());
        return empty ? kEmptyMemo : kFilledMemo;
    }
    switch (f.type) {
        case 'C':
            if (v.isText()) return std::string(v.text());
            break;
        case 'Q':
            if (v.isText()) return withoutTrailingZeros(v.text());
            break;
        case 'N':
        case 'F':
            if (v.isNumber()) return fieldNumber(v.number(), f.len, f.dec);
            break;
        case 'D':
            if (v.isDate()) return viewerDate(v.date().day);
            break;
        case 'L':
            if (v.isLogical()) return v.logical() ? "T" : "F";
            break;
        case 'I':
        case 'Y':
        case '+':
        case '^':
            if (v.isNumber()) return padLeft(numberText(v.number(), f.dec), cellWidth(f));
            break;
        case 'B':
        case 'O':
            if (v.isNumber()) {
                const int w = cellWidth(f);
                return padLeft(doubleText(v.number(), f.dec, static_cast<size_t>(w)), w);
            }
            break;
        case 'T':
            if (v.isDateTime() && f.len == 4) return timeText(v.dateTime().millis, false);
            [[fallthrough]];
        case '@':
        case '=':
            if (v.isDateTime()) return viewerDateTime(v.dateTime());
            break;
        default: break;
    }
    return genericViewer(v);
}

std::string cellTextAt(const CellField& f, int pos) {
    if (isMemoField(f)) {
        if (const auto info = dbMemoInfo(pos)) {
            const bool empty = info->text && info->length == 0;
            return empty ? kEmptyMemo : kFilledMemo;
        }
        // Not stored in a memo file after all (a B field of another width):
        // shown from its value.
    }
    return cellText(f, FIELDGET(pos));
}

std::string csvText(const CellField& f, const Value& v) {
    if (isMemoField(f)) return genericCsv(v);
    switch (f.type) {
        case 'C':
            if (v.isText()) return trimRight(v.text());
            break;
        case 'Q':
            if (v.isText()) return withoutTrailingZeros(v.text());
            break;
        case 'N':
        case 'F':
        case 'I':
        case 'Y':
        case '+':
        case '^':
            if (v.isNumber()) return numberText(v.number(), f.dec);
            break;
        case 'B':
        case 'O':
            if (v.isNumber()) return doubleText(v.number(), f.dec, kCsvDoubleLimit);
            break;
        case 'L':
            if (v.isLogical()) return v.logical() ? "T" : "F";
            break;
        case 'T':
            if (v.isDateTime() && f.len == 4) return timeText(v.dateTime().millis, true);
            break;
        default: break;
    }
    return genericCsv(v);
}

std::string csvQuote(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace pelorix
