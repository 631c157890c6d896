// Text from files and servers made safe for a terminal: control characters
// (which could move the cursor, change colours or retitle the window) are
// written in a visible, escaped form.
#pragma once

#include "base/code_page.h"

#include <string>
#include <string_view>

namespace pelorix {

// Every C0 control character and DEL as "\xHH" (upper-case hex), and the C1
// controls U+0080..U+009F in their UTF-8 form as "\uHHHH"; everything else
// as it is. With `keepLineBreaks`, tab, line feed and carriage return stay
// (for values whose lines a reader expects, as in CSV).
std::string escapeControls(std::string_view text, bool keepLineBreaks = false);

// The same for text that comes in pieces: a C1 sequence split between two
// pieces is still recognised.
class ControlEscaper {
public:
    explicit ControlEscaper(bool keepLineBreaks) : keep_(keepLineBreaks) {}
    // Appends the escaped piece to `out`; `last` ends the text.
    void feed(std::string_view piece, std::string& out, bool last);

private:
    bool keep_;
    bool pendingC2_ = false;  // the piece before ended with the lead byte 0xC2
};

// Text of table files made UTF-8 for a terminal that expects it. A
// well-formed UTF-8 sequence is kept as it is (files written by programs
// that store UTF-8); any other byte above 0x7F is read as its code page 1252
// character, the code page of the files this program writes (the five bytes
// that code page leaves undefined become the C1 control of the same number,
// which escapeControls() then shows). Controls are not escaped here.
//
// A decoder given the code page a table declares reads every byte as that
// page's character instead (a byte the page leaves undefined as in
// CodePage::appendUtf8).
class Utf8Decoder {
public:
    explicit Utf8Decoder(const CodePage* page = nullptr) : page_(page) {}
    // Appends the decoded piece to `out`; `last` ends the text. A sequence
    // split between two pieces is still recognised.
    void feed(std::string_view piece, std::string& out, bool last);

private:
    std::string pending_;  // the start of a sequence the piece before ended with
    const CodePage* page_;
};

std::string utf8FromTableText(std::string_view text, const CodePage* page = nullptr);

// True when the locale names UTF-8 as its character set (LC_ALL, LC_CTYPE,
// LANG: the first one set decides, as for setlocale()).
bool localeIsUtf8();

}  // namespace pelorix
