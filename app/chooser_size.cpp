/*
 * Fits the chooser's size to its entries: longestEntry() supplies the character count that
 * chooserSize() turns into a width, while the height follows from the number of entries.
 */
#include "app/chooser_size.h"

#include <algorithm>

namespace pelorix {

ChooserSize chooserSize(const ChooserMeasures& m) {
    ChooserSize s;
    s.height = (m.charHeight + 1) * m.entries + 4 + 20 + 8;
    const int limit = m.screenHeight - m.activeTop - m.top - 60;
    // The cap comes before the 440 fallback, so a limit of zero or less ends in 440 rather than a
    // negative height.
    if (s.height > limit) s.height = limit;
    s.width = m.avgCharWidth * 2 * m.longest + 20;
    if (s.height <= 0) s.height = 440;
    if (s.width < 240) s.width = 240;
    return s;
}

namespace {

// Characters of well-formed UTF-8 text; -1 when the text is not UTF-8.
int utf8Length(const std::string& s) {
    int n = 0;
    for (size_t i = 0; i < s.size(); ++n) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t len = 1;
        if (b >= 0xC2 && b <= 0xDF) len = 2;
        else if (b >= 0xE0 && b <= 0xEF) len = 3;
        else if (b >= 0xF0 && b <= 0xF4) len = 4;
        else if (b >= 0x80) return -1;
        if (i + len > s.size()) return -1;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return -1;
        i += len;
    }
    return n;
}

}  // namespace

int longestEntry(const std::vector<std::string>& entries) {
    int longest = 0;
    for (const std::string& e : entries) {
        // A single-byte text such as "caf\xE9" ends in an incomplete sequence, gives -1 and is
        // counted as 4 bytes.
        const int n = utf8Length(e);
        longest = std::max(longest, n >= 0 ? n : static_cast<int>(e.size()));
    }
    return longest;
}

}  // namespace pelorix
