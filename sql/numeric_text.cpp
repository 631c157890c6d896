#include "sql/numeric_text.h"

#include <charconv>
#include <cstdlib>

namespace pelorix {

namespace {

// The digits of a number as from_chars reads them; numbers longer than the
// buffer are cut (their value is then out of any field's range anyway).
struct NumberText {
    char buf[128];
    size_t n = 0;
    void add(char c) {
        if (n < sizeof buf) buf[n++] = c;
    }
    const char* begin() const { return buf; }
    const char* end() const { return buf + n; }
};

// Reads the decimal prefix of `s` (blanks, sign, digits, point, digits) into
// `out`; returns false when it has no digit.
bool decimalPrefix(std::string_view s, NumberText& out, bool& sawPoint) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    if (negative) out.add('-');
    bool digits = false;
    sawPoint = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            out.add(c);
            digits = true;
        } else if ((c == '.' || c == ',') && !sawPoint) {
            out.add('.');
            sawPoint = true;
        } else {
            break;
        }
    }
    return digits;
}

double toDouble(const NumberText& t) {
    double d = 0.0;
    auto r = std::from_chars(t.begin(), t.end(), d);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: strtod gives +-HUGE_VAL or 0.
        std::string s(t.begin(), t.end());
        d = std::strtod(s.c_str(), nullptr);
    }
    return d;
}

}  // namespace

Number numericFromText(std::string_view text, int len, int dec) {
    Number n;
    n.decimals = dec > 0 ? dec : 0;
    n.width = dec > 0 ? len - dec - 1 : len;
    if (n.width < 0) n.width = 0;

    // Exponent: "E"/"e", optional sign, one to three digits.
    std::string_view mantissa = text;
    std::string_view exponent;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != 'E' && text[i] != 'e') continue;
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        size_t digits = 0;
        while (j + digits < text.size() && digits < 3 && text[j + digits] >= '0' && text[j + digits] <= '9') ++digits;
        if (digits > 0) {
            mantissa = text.substr(0, i);
            exponent = text.substr(i + 1, j + digits - (i + 1));
        }
        break;
    }

    NumberText prefix;
    bool sawPoint = false;
    const bool hasDigits = decimalPrefix(mantissa, prefix, sawPoint);
    const bool integerText = exponent.empty() && text.find_first_of(".,") == std::string_view::npos;

    if (!hasDigits) {
        n.isInteger = integerText;
        return n;
    }
    if (integerText && !sawPoint) {
        int64_t v = 0;
        auto r = std::from_chars(prefix.begin(), prefix.end(), v);
        if (r.ec == std::errc()) {
            n.isInteger = true;
            n.i = v;
            return n;
        }
        n.isInteger = false;
        n.d = toDouble(prefix);
        return n;
    }
    if (!exponent.empty()) {
        prefix.add('e');
        for (char c : exponent) prefix.add(c);
    }
    n.isInteger = false;
    n.d = toDouble(prefix);
    return n;
}

}  // namespace pelorix
