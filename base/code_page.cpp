#include "base/code_page.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace pelorix {

namespace {

// The pages with a published header mark whose conversion the system's
// iconv provides, in number order.
const std::array<CodePage, 16> kPages = {{
    {437, 0x01, "CP437"},   {737, 0x6A, "CP737"},   {850, 0x02, "CP850"},   {852, 0x64, "CP852"},
    {857, 0x6B, "CP857"},   {861, 0x67, "CP861"},   {865, 0x66, "CP865"},   {866, 0x65, "CP866"},
    {874, 0x7C, "CP874"},   {1250, 0xC8, "CP1250"}, {1251, 0xC9, "CP1251"}, {1252, 0x03, "CP1252"},
    {1253, 0xCB, "CP1253"}, {1254, 0xCA, "CP1254"}, {1255, 0x7D, "CP1255"}, {1256, 0x7E, "CP1256"},
}};

// The other marks published for these pages, found in tables of other
// programs and read as their page; a table written here always carries the
// page's own mark. Most are the language drivers of dBASE for DOS, one per
// country and page (0x26 Russian 866, 0x37 US 850, 0x23 Polish 852); 0x58
// and 0x59 are the Western and Spanish Windows drivers of 1252. Not here:
// 0x57, the "current ANSI page" of the system that wrote the file, which
// readers take for 1252 or ISO 8859-1 and so names no page.
struct OtherMark {
    unsigned char mark;
    int number;
};
constexpr OtherMark kOtherMarks[] = {
    {0x08, 865}, {0x09, 437}, {0x0A, 850}, {0x0B, 437}, {0x0D, 437}, {0x0E, 850}, {0x0F, 437}, {0x10, 850},
    {0x11, 437}, {0x12, 850}, {0x14, 850}, {0x15, 437}, {0x16, 850}, {0x17, 865}, {0x18, 437}, {0x19, 437},
    {0x1A, 850}, {0x1B, 437}, {0x1D, 850}, {0x1F, 852}, {0x22, 852}, {0x23, 852}, {0x25, 850}, {0x26, 866},
    {0x37, 850}, {0x40, 852}, {0x50, 874}, {0x58, 1252}, {0x59, 1252}, {0x86, 737}, {0x87, 852}, {0x88, 857},
};

// Decodes one UTF-8 character at `p` (not ASCII). Returns its length in bytes,
// or 0 for a malformed sequence (bad lead byte, missing or bad continuation,
// overlong form, surrogate, above U+10FFFF).
size_t decodeUtf8(const unsigned char* p, size_t avail, char32_t& c) {
    const unsigned char b = p[0];
    size_t n;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (avail < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

// Walks `utf8`, appending ASCII runs to `out` and handing every other
// character (or 0 with length 1 for each byte of a malformed sequence) to
// `other`, which returns false to stop. Returns false when stopped.
template <typename Other>
bool walkUtf8(std::string_view utf8, std::string& out, Other other) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        size_t j = i;
        while (j < n && p[j] < 0x80) ++j;
        out.append(utf8.data() + i, j - i);
        i = j;
        if (i >= n) break;
        char32_t c = 0;
        const size_t len = decodeUtf8(p + i, n - i, c);
        if (!other(len > 0 ? c : 0)) return false;
        i += len > 0 ? len : 1;
    }
    return true;
}

// Closes an iconv descriptor when it goes.
struct IconvHandle {
    iconv_t cd;
    explicit IconvHandle(const char* from) : cd(iconv_open("UTF-32LE", from)) {}
    ~IconvHandle() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
};

// The character iconv reads a single byte as, or 0 when the page leaves it undefined.
char32_t iconvChar(const IconvHandle& h, unsigned char byte) {
    char in = static_cast<char>(byte);
    unsigned char outBytes[8] = {};
    char* inPtr = &in;
    char* outPtr = reinterpret_cast<char*>(outBytes);
    size_t inLeft = 1, outLeft = sizeof outBytes;
    iconv(h.cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    if (iconv(h.cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return 0;
    iconv(h.cd, nullptr, nullptr, &outPtr, &outLeft);  // a stateful page hands over what it held back
    if (sizeof outBytes - outLeft != 4) return 0;        // none, or more than one character
    return static_cast<char32_t>(outBytes[0] | outBytes[1] << 8 | outBytes[2] << 16 | outBytes[3] << 24);
}

bool isC1Hole(char32_t c, unsigned char byte) { return c == 0 && byte >= 0x80 && byte < 0xA0; }

}  // namespace

// The two directions of one page: the character of each byte (0 for none)
// with its UTF-8 form for reading, and for writing the byte of every
// character below U+10000 (0 for none; ASCII never looks it up).
struct CodePage::Tables {
    std::array<char32_t, 256> chars{};
    std::array<std::string, 256> utf8;
    std::vector<unsigned char> bytes = std::vector<unsigned char>(0x10000, 0);
};

const CodePage::Tables& CodePage::tables() const {
    static std::array<std::once_flag, kPages.size()> once;
    static std::array<Tables, kPages.size()> built;
    const size_t index = static_cast<size_t>(this - kPages.data());
    std::call_once(once[index], [this, &t = built[index]] {
        const IconvHandle h(iconvName_);
        if (h.cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("The system cannot convert code page ") + iconvName_);
        for (unsigned b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            const char32_t c = b < 0x80 ? char32_t(b) : iconvChar(h, byte);
            t.chars[b] = c;
            ::pelorix::appendUtf8(t.utf8[b], c != 0 || b == 0 ? c : isC1Hole(c, byte) ? char32_t(b) : 0xFFFD);
            if (b >= 0x80 && c != 0 && c < 0x10000 && t.bytes[c] == 0) t.bytes[c] = byte;
        }
    });
    return built[index];
}

char32_t CodePage::charOf(unsigned char byte) const { return tables().chars[byte]; }

void CodePage::appendUtf8(std::string_view bytes, std::string& out) const {
    const Tables& t = tables();
    for (unsigned char b : bytes) {
        if (b < 0x80) out.push_back(static_cast<char>(b));
        else out += t.utf8[b];
    }
}

std::string CodePage::toUtf8(std::string_view bytes) const {
    std::string out;
    out.reserve(bytes.size());
    appendUtf8(bytes, out);
    return out;
}

std::optional<unsigned char> CodePage::byteOf(char32_t c) const {
    if (c < 0x80) return static_cast<unsigned char>(c);
    if (c >= 0x10000) return std::nullopt;
    const unsigned char b = tables().bytes[c];
    if (b == 0) return std::nullopt;
    return b;
}

std::string_view CodePage::textFromUtf8From(std::string_view utf8, size_t ascii, std::string& buffer,
                                            uint64_t& replaced) const {
    buffer.assign(utf8.data(), ascii);
    replaced += appendFromUtf8(utf8.substr(ascii), buffer);
    return buffer;
}

size_t CodePage::appendFromUtf8(std::string_view utf8, std::string& out) const {
    const Tables& t = tables();
    size_t replaced = 0;
    walkUtf8(utf8, out, [&](char32_t c) {
        const unsigned char b = c != 0 && c < 0x10000 ? t.bytes[c] : 0;
        if (b != 0) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back('?');
            ++replaced;
        }
        return true;
    });
    return replaced;
}

std::span<const CodePage> codePages() { return kPages; }

const CodePage* codePageByNumber(int number) {
    for (const CodePage& p : kPages)
        if (p.number() == number) return &p;
    return nullptr;
}

const CodePage* codePageByMark(unsigned char mark) {
    if (mark == 0) return nullptr;
    for (const CodePage& p : kPages)
        if (p.mark() == mark) return &p;
    for (const OtherMark& o : kOtherMarks)
        if (o.mark == mark) return codePageByNumber(o.number);
    return nullptr;
}

std::string codePageNumbers() {
    std::string list;
    for (const CodePage& p : kPages) list += (list.empty() ? "" : ", ") + std::to_string(p.number());
    return list;
}

const CodePage& cp1252() { return *codePageByNumber(kDefaultCodePage); }

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const size_t len = p[i] < 0x80 ? 1 : decodeUtf8(p + i, text.size() - i, c);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Code page 1252 inside the program: the five undefined bytes stand for the
// C1 control of the same number, so every byte has a character and back.

char32_t cp1252Char(unsigned char byte) {
    const char32_t c = cp1252().charOf(byte);
    return c != 0 || byte == 0 ? c : char32_t(byte);
}

std::string utf8FromCp1252(std::string_view bytes) { return cp1252().toUtf8(bytes); }

size_t appendUtf8AsCp1252(std::string_view utf8, std::string& out) { return cp1252().appendFromUtf8(utf8, out); }

std::optional<std::string> cp1252FromUtf8(std::string_view utf8) {
    const CodePage& page = cp1252();
    std::string out;
    out.reserve(utf8.size());
    const bool whole = walkUtf8(utf8, out, [&](char32_t c) {
        std::optional<unsigned char> b = c != 0 ? page.byteOf(c) : std::nullopt;
        if (!b && c >= 0x80 && c < 0xA0 && page.charOf(static_cast<unsigned char>(c)) == 0)
            b = static_cast<unsigned char>(c);  // a hole's own control
        if (b) out.push_back(static_cast<char>(*b));
        return b.has_value();
    });
    if (!whole) return std::nullopt;
    return out;
}

std::string cp1252FromOutsideText(std::string_view text) {
    std::optional<std::string> converted = cp1252FromUtf8(text);
    return converted ? std::move(*converted) : std::string(text);
}

std::string utf8FromProgramText(std::string_view text) {
    return isUtf8(text) ? std::string(text) : utf8FromCp1252(text);
}

}  // namespace pelorix
