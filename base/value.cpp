/*
 * Maps a dynamic value to its one-letter kind and supplies ASCII-only trimming and case helpers,
 * which return new strings and leave their argument untouched.
 */
#include "base/value.h"

namespace pelorix {

char Value::kind() const {
    // The case numbers are positions in Value::Variant, so reordering its alternatives would
    // silently change the letters. Index 0, Nil, falls through to 'U'.
    switch (v_.index()) {
        case 1: return 'C';
        case 2: return 'N';
        case 3: return 'D';
        case 4: return 'T';
        case 5: return 'L';
        case 6: return 'A';
        default: return 'U';
    }
}

std::string trimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return std::string(s.substr(0, n));
}

std::string trimLeft(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return std::string(s.substr(b));
}

std::string trim(std::string_view s) { return trimLeft(trimRight(s)); }

std::string upperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string lowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

}  // namespace pelorix
