/*
 * Turns a connection's character set name into a code page, a UTF-8 test or a converted text. The
 * name goes through one normalising helper first, so "win1251" and "WIN1251" behave alike and a
 * missing set acts as an empty name. Text conversion then maps the name to iconv's spelling and
 * uses a descriptor opened for that one call. The width lookup stands apart and works from numeric
 * ids.
 */
#include "sql/firebird/fb_charsets.h"

#include "base/value.h"

#include <iconv.h>

#include <algorithm>

namespace pelorix {

namespace {

std::string charsetName(const std::optional<std::string>& charset) {
    return charset ? upperAscii(trim(*charset)) : std::string();
}

// The digits after `prefix` ("WIN1251" after "WIN"), or empty.
std::string numberAfter(const std::string& name, std::string_view prefix) {
    // At most four characters may follow the prefix, which keeps the later std::stoi in range:
    // "WIN1251" gives "1251", while "WIN" and "WIN12A" give an empty string.
    if (name.size() <= prefix.size() || name.size() - prefix.size() > 4 || name.compare(0, prefix.size(), prefix) != 0)
        return {};
    const std::string digits = name.substr(prefix.size());
    return digits.find_first_not_of("0123456789") == std::string::npos ? digits : std::string();
}

// The name iconv knows a Firebird set by: ISO8859_n as ISO-8859-n, WINnnnn
// and DOSnnn as CPnnnn, KOI8R/KOI8U with their hyphen, the others as they are.
std::string iconvNameOf(const std::string& name) {
    if (const std::string n = numberAfter(name, "ISO8859_"); !n.empty()) return "ISO-8859-" + n;
    for (const char* prefix : {"WIN", "DOS"})
        if (const std::string n = numberAfter(name, prefix); !n.empty()) return "CP" + n;
    if (name == "KOI8R") return "KOI8-R";
    if (name == "KOI8U") return "KOI8-U";
    return name;
}

struct Iconv {
    iconv_t cd;
    explicit Iconv(const std::string& from) : cd(iconv_open("UTF-8", from.c_str())) {}
    // A failed iconv_open leaves -1, which must not reach iconv_close; copying is deleted because
    // two owners would close one descriptor twice.
    ~Iconv() {
        if (ok()) iconv_close(cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

}  // namespace

const CodePage* firebirdCharsetPage(const std::optional<std::string>& charset) {
    const std::string name = charsetName(charset);
    for (const char* prefix : {"WIN", "DOS"})
        if (const std::string n = numberAfter(name, prefix); !n.empty()) return codePageByNumber(std::stoi(n));
    return nullptr;
}

bool isFirebirdUtf8Charset(const std::optional<std::string>& charset) { return charsetName(charset) == "UTF8"; }

int firebirdBytesPerChar(int id) {
    switch (id) {
        case kFbCharsetUtf8: return 4;
        case kFbCharsetUnicodeFss: return 3;
        default: return 1;
    }
}

std::optional<std::string> utf8FromFirebirdCharset(const std::optional<std::string>& charset, std::string_view text) {
    const std::string name = charsetName(charset);
    // ASCII text returns before iconv is opened, so it succeeds even under a set name iconv does
    // not know.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || name.empty() || name == "NONE" || name == "UTF8" || name == "UNICODE_FSS") return std::string(text);
    Iconv cv(iconvNameOf(name));
    if (!cv.ok()) return std::nullopt;
    std::string out(text.size() * 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = out.data();
    size_t outLeft = out.size();
    if (iconv(cv.cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    // outLeft is the unused tail: three WIN1251 Cyrillic letters reserve 12 bytes, leave 6 and
    // keep 6.
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace pelorix
