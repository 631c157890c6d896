#include "app/terminal_text.h"

#include <fmt/format.h>

namespace pelorix {

void ControlEscaper::feed(std::string_view piece, std::string& out, bool last) {
    size_t i = 0;
    if (pendingC2_) {
        pendingC2_ = false;
        if (!piece.empty() && static_cast<unsigned char>(piece[0]) >= 0x80 &&
            static_cast<unsigned char>(piece[0]) <= 0x9F) {
            out += fmt::format("\\u{:04X}", static_cast<unsigned char>(piece[0]));
            i = 1;
        } else {
            out += '\xC2';
        }
    }
    for (; i < piece.size(); ++i) {
        const auto b = static_cast<unsigned char>(piece[i]);
        if (b == 0xC2) {
            if (i + 1 == piece.size()) {
                if (last) out += '\xC2';
                else pendingC2_ = true;
                continue;
            }
            const auto next = static_cast<unsigned char>(piece[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                out += fmt::format("\\u{:04X}", next);
                ++i;
                continue;
            }
        }
        const bool lineBreak = b == '\t' || b == '\n' || b == '\r';
        if ((b < 0x20 || b == 0x7F) && !(keep_ && lineBreak)) out += fmt::format("\\x{:02X}", b);
        else out += static_cast<char>(b);
    }
}

std::string escapeControls(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    ControlEscaper(keepLineBreaks).feed(text, out, true);
    return out;
}

}  // namespace pelorix
