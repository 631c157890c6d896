#include "ui/stored_text.h"

#include "app/terminal_text.h"

namespace pelorix::ui {

QString fromStoredText(std::string_view bytes, const CodePage* page) {
    return QString::fromStdString(utf8FromTableText(bytes, page));
}

}  // namespace pelorix::ui
