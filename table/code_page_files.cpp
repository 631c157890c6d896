#include "table/code_page_files.h"

#include "base/file_names.h"
#include "table/os_file.h"

#include <fmt/format.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace pelorix {

namespace fs = std::filesystem;

namespace {

std::string osMessage(int err) { return std::error_code(err, std::system_category()).message(); }

// The header mark of the table, or nullopt when the file cannot be read.
std::optional<unsigned char> readMark(const std::string& base) {
    int err = 0;
    const os::File f = os::File::open(resolvePath(base + ".dbf"), os::Access::ReadOnly, os::Share::Shared, err);
    unsigned char mark = 0;
    // A file too short to have a byte at offset 29 gives nullopt, just like one that cannot be
    // opened.
    if (!f.valid() || f.readAt(&mark, 1, kCodePageMarkOffset) != 1) return std::nullopt;
    return mark;
}

bool writeMark(const std::string& base, unsigned char mark, std::string& why) {
    int err = 0;
    // Exclusive sharing is asked for, which is why callers must have closed the table first.
    os::File f = os::File::open(resolvePath(base + ".dbf"), os::Access::ReadWrite, os::Share::Exclusive, err);
    if (!f.valid()) {
        why = "the table file could not be opened to declare its code page: " + osMessage(err);
        return false;
    }
    if (f.writeAt(&mark, 1, kCodePageMarkOffset) != 1) {
        why = "the code page mark could not be written: " + osMessage(f.lastError());
        return false;
    }
    return true;
}

// The ".cpg" beside the table: nullopt when there is none; at most
// kMaxCpgBytes + 1 bytes of it (more says it is too long).
// A name that is no regular file (a pipe, a device) counts as none: it is
// opened without waiting and never read.
std::optional<std::string> readCpg(const std::string& base) {
    int err = 0;
    const os::File f = os::File::open(resolvePath(base + ".cpg"), os::Access::ReadOnly, os::Share::Shared, err);
    if (!f.valid()) return std::nullopt;
    // The one extra byte lets callers tell "too long" from "just fits" without reading the whole
    // file: 65 bytes back means more than 64.
    std::string text(kMaxCpgBytes + 1, '\0');
    const long long n = f.readAt(text.data(), text.size(), 0);
    // A failed read leaves an empty text, not nullopt, so the file still counts as present but
    // names no page.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

bool writeCpg(const std::string& base, const std::string& text, std::string& why) {
    const fs::path p = resolvePath(base + ".cpg");
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffered text, so a write that fails only then still shows in the stream
    // state tested next.
    out.close();
    if (!out) {
        why = "the code page file " + p.string() + " could not be written";
        return false;
    }
    return true;
}

// Blanks and line ends around the name, a byte order mark before it (an
// editor saving UTF-8) and the NULs after it (a C string written whole)
// are no part of it.
bool isPadding(char c) { return c == '\0' || std::isspace(static_cast<unsigned char>(c)); }

std::string upperTrimmed(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    size_t b = 0, e = text.size();
    while (b < e && isPadding(text[b])) ++b;
    while (e > b && isPadding(text[e - 1])) --e;
    std::string s(text.substr(b, e - b));
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A ".cpg" that says the text is UTF-8, as GIS programs write it for their
// UTF-8 tables.
bool cpgSaysUtf8(std::string_view text) {
    const std::string s = upperTrimmed(text);
    return s == "UTF-8" || s == "UTF8" || s == "65001";
}

std::string markText(unsigned char mark) { return fmt::format("0x{:02X}", mark); }

}  // namespace

const CodePage* codePageOfCpgText(std::string_view text) {
    if (text.size() > kMaxCpgBytes) return nullptr;
    std::string s = upperTrimmed(text);
    // At most one prefix is taken off: "windows-1251" becomes "WINDOWS-1251", then "1251". Text
    // such as "UTF-8" matches none and is turned down by the digit check.
    for (const char* prefix : {"WINDOWS-", "ANSI ", "OEM ", "IBM", "CP"}) {
        const std::string_view p(prefix);
        if (s.compare(0, p.size(), p) == 0) {
            s.erase(0, p.size());
            break;
        }
    }
    // Five digits at most keep stoi within int, so it cannot throw here.
    if (s.empty() || s.size() > 5) return nullptr;
    for (char c : s)
        if (c < '0' || c > '9') return nullptr;
    return codePageByNumber(std::stoi(s));
}

bool declareCodePage(const std::string& base, const CodePage& page, std::string& why) {
    return writeMark(base, page.mark(), why) && writeCpg(base, std::to_string(page.number()), why);
}

DeclaredCodePage declaredCodePage(const std::string& base) {
    DeclaredCodePage d;
    const unsigned char mark = readMark(base).value_or(0);
    const CodePage* byMark = codePageByMark(mark);
    const std::optional<std::string> cpg = readCpg(base);
    const CodePage* byCpg = cpg ? codePageOfCpgText(*cpg) : nullptr;
    // UTF-8 is no page of a table: its text is read as that of a table that
    // declares nothing, which keeps well-formed UTF-8 as it is.
    const bool utf8 = cpg && cpgSaysUtf8(*cpg);
    const bool cpgUnknown = cpg && byCpg == nullptr && !utf8;
    if (cpgUnknown) {
        const std::string what = cpg->size() > kMaxCpgBytes ? "é grande demais para nomear uma página de código"
                                                             : "não nomeia uma página de código conhecida";
        d.notice = "o arquivo .cpg " + what + "; ignorado";
    }
    if (byMark != nullptr) {
        d.page = byMark;
        if ((byCpg != nullptr && byCpg != byMark) || utf8)
            d.notice = fmt::format("a marca do cabeçalho ({}) diz página de código {}, o arquivo .cpg diz {}; "
                                   "vale a marca", markText(mark), byMark->number(),
                                   utf8 ? std::string("UTF-8") : std::to_string(byCpg->number()));
        return d;
    }
    d.page = byCpg;
    if (mark != 0 && byCpg == nullptr && !utf8)
        d.notice = fmt::format("a marca de página de código {} do cabeçalho não é conhecida; lido como 1252",
                               markText(mark));
    else if (cpgUnknown)
        d.notice += "; lido como 1252";
    return d;
}

bool copyCodePageDeclaration(const std::string& fromBase, const std::string& toBase, std::string& why) {
    const std::optional<unsigned char> mark = readMark(fromBase);
    if (mark && *mark != 0 && !writeMark(toBase, *mark, why)) return false;
    const std::optional<std::string> cpg = readCpg(fromBase);
    // The text is copied byte for byte, even when it names no known page. One longer than the
    // limit counts as none, and the target's own ".cpg" is then removed.
    if (cpg && cpg->size() <= kMaxCpgBytes) return writeCpg(toBase, *cpg, why);
    std::error_code ec;
    // A missing file is not an error for remove, and the error_code form does not throw for a file
    // system failure.
    fs::remove(resolvePath(toBase + ".cpg"), ec);
    return true;
}

}  // namespace pelorix
