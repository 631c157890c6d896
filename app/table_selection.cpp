/*
 * Turns offered rows and typed names into the one lower-case form by which tables are compared, so
 * plain string equality is enough to find duplicates.
 */
#include "app/table_selection.h"

#include "base/code_page.h"
#include "base/value.h"

#include <algorithm>

namespace pelorix {

std::string chosenTableName(const std::string& offeredName) {
    std::string s = offeredName;
    // Bytes above 0x7F, such as accented code page letters, are left alone, so the result does not
    // depend on the locale.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string typedTableName(std::string_view typed) {
    return chosenTableName(cp1252FromOutsideText(trim(typed)));
}

bool TableSelection::isChosen(const std::string& name) const {
    return std::find(chosen_.begin(), chosen_.end(), name) != chosen_.end();
}

bool TableSelection::add(std::size_t row) {
    if (row < 1 || row > offered_.size()) return true;
    std::string name = chosenTableName(offered_[row - 1]);
    if (isChosen(name)) return false;
    chosen_.push_back(std::move(name));
    return true;
}

void TableSelection::addAll() {
    for (const std::string& offered : offered_) {
        std::string name = chosenTableName(offered);
        if (!isChosen(name)) chosen_.push_back(std::move(name));
    }
}

void TableSelection::remove(std::size_t row) {
    // Later rows move up by one, so several rows are removed from the highest down.
    if (row >= 1 && row <= chosen_.size()) chosen_.erase(chosen_.begin() + static_cast<std::ptrdiff_t>(row - 1));
}

}  // namespace pelorix
