// The choice of tables to export, as the selection dialog builds it: the
// offered names (as the catalog lists them) and the chosen ones, each the
// lower-case form of an offered name, in the order added, never twice.
// Rows count from 1, as the dialog's grids number them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix {

// The message shown when a table is added a second time.
inline constexpr const char* kTableAlreadyAdded = "Essa Tabela já foi adicionada";

// The chosen form of a name: the letters A to Z become a to z, every other
// character stays as it is.
std::string chosenTableName(const std::string& offeredName);

// The chosen form of a table name the user typed (a command-line argument:
// UTF-8 from a terminal, or bytes already in the code page): trimmed, turned
// into the program's code page as the offered names are (see
// cp1252FromOutsideText), then as chosenTableName. It names the offered
// table whose chosen form it equals.
std::string typedTableName(std::string_view typed);

class TableSelection {
public:
    explicit TableSelection(std::vector<std::string> offered) : offered_(std::move(offered)) {}

    const std::vector<std::string>& offered() const { return offered_; }
    const std::vector<std::string>& chosen() const { return chosen_; }

    // Adds the table of that row of the offered list. False when it was
    // already chosen (the caller tells the user); a row outside the list
    // adds nothing and is no duplicate.
    bool add(std::size_t row);
    // Adds every offered table not yet chosen, in the offered order.
    void addAll();
    // Removes that row of the chosen list; a row outside it removes nothing.
    void remove(std::size_t row);
    void removeAll() { chosen_.clear(); }

private:
    bool isChosen(const std::string& name) const;

    std::vector<std::string> offered_;
    std::vector<std::string> chosen_;
};

}  // namespace pelorix
