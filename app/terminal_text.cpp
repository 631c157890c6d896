/*
 * Prepares text for a terminal in two separate passes: decoding table bytes to UTF-8, and
 * replacing control characters with visible escapes. Decoding has to come first, because it can
 * itself produce C1 controls from undefined bytes. Both classes carry an unfinished sequence over
 * to the next call, so one object serves one text, and its final call must pass last as true.
 */
#include "app/terminal_text.h"

#include "base/code_page.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdlib>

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
            // The held lead byte starts no C1 control; i stays 0, so the loop below still examines
            // the first byte of this piece.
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

namespace {

// The length of the UTF-8 sequence a lead byte starts, or 0 when it starts
// none (continuation bytes, overlong leads 0xC0/0xC1, bytes above 0xF4).
size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// True when bytes [1, n) of `s` (n <= s.size()) continue the sequence its
// first byte starts, excluding overlong forms, surrogates and code points
// past U+10FFFF.
bool continues(std::string_view s, size_t n) {
    const auto lead = static_cast<unsigned char>(s[0]);
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80) return false;
        if (k == 1) {
            // E0 9F BF would be U+07FF, which fits in two bytes, and ED A0 80 would be the
            // surrogate U+D800; the second byte alone decides both.
            if (lead == 0xE0 && b < 0xA0) return false;
            if (lead == 0xED && b > 0x9F) return false;
            if (lead == 0xF0 && b < 0x90) return false;
            if (lead == 0xF4 && b > 0x8F) return false;
        }
    }
    return true;
}

}  // namespace

void Utf8Decoder::feed(std::string_view piece, std::string& out, bool last) {
    if (page_ != nullptr) {
        page_->appendUtf8(piece, out);
        return;
    }
    std::string joined;
    if (!pending_.empty()) {
        // The joined copy has to outlive the loop, since piece becomes a view into it.
        joined = pending_ + std::string(piece);
        pending_.clear();
        piece = joined;
    }
    for (size_t i = 0; i < piece.size();) {
        const auto b = static_cast<unsigned char>(piece[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        const size_t n = sequenceLength(b);
        const std::string_view rest = piece.substr(i);
        // Only the bytes present are checked: E2 82 at the end waits for its third byte, while E2
        // 41 can never become valid and is decoded at once.
        if (n != 0 && rest.size() < n && !last && continues(rest, rest.size())) {
            pending_.assign(rest);  // may be completed by the next piece
            return;
        }
        if (n != 0 && rest.size() >= n && continues(rest, n)) {
            out.append(rest.substr(0, n));
            i += n;
            continue;
        }
        // Just one byte is consumed, so the next is judged afresh: E9 41 gives é and then A.
        appendUtf8(out, cp1252Char(b));
        ++i;
    }
}

std::string utf8FromTableText(std::string_view text, const CodePage* page) {
    std::string out;
    out.reserve(text.size());
    Utf8Decoder(page).feed(text, out, true);
    return out;
}

bool localeIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (v == nullptr || *v == '\0') continue;
        std::string lower(v);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
    }
    return false;
}

std::string escapeControls(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    // Passing last as true writes out a trailing 0xC2, which would otherwise be lost with the
    // temporary.
    ControlEscaper(keepLineBreaks).feed(text, out, true);
    return out;
}

}  // namespace pelorix
