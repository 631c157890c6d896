// Text from table files and from the server as the windows show it. The files
// keep text exactly as handed over: UTF-8 when it is well-formed UTF-8,
// otherwise Windows code page 1252.
#pragma once

#include <QString>

#include <string_view>

namespace pelorix::ui {

QString fromStoredText(std::string_view bytes);

}  // namespace pelorix::ui
