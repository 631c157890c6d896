// Text from table files and from the server as the windows show it, read by
// the one rule the command line's view reads it by (utf8FromTableText): in
// the code page a table declares, when it declares one; otherwise a
// well-formed UTF-8 sequence as it is and any other byte as its code page
// 1252 character (the files keep text exactly as handed over).
#pragma once

#include "base/code_page.h"

#include <QString>

#include <string_view>

namespace pelorix::ui {

QString fromStoredText(std::string_view bytes, const CodePage* page = nullptr);

}  // namespace pelorix::ui
