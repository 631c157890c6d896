// Text from files and servers made safe for a terminal: control characters
// (which could move the cursor, change colours or retitle the window) are
// written in a visible, escaped form.
#pragma once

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

}  // namespace pelorix
