#include "app/table_selection.h"

#include <gtest/gtest.h>

namespace pelorix {
namespace {

using Names = std::vector<std::string>;

TEST(TableSelection, ChosenNamesAreLowerCaseOnlyForAToZ) {
    EXPECT_EQ(chosenTableName("CLIENTES_2024"), "clientes_2024");
    EXPECT_EQ(chosenTableName("A\xC3\x87\xC3\x83O$X"), "a\xC3\x87\xC3\x83o$x");  // other characters stay
}

TEST(TableSelection, TypedNamesAreMatchedInTheProgramsCodePage) {
    struct Case {
        std::string typed, offered;
        bool matches;
    };
    const Case cases[] = {
        {"itens", "ITENS", true},
        {" Itens ", "ITENS", true},
        {"tabel\xC3\xA3o", "TABEL\xE3O", true},  // tabelão from a UTF-8 terminal
        {"TABEL\xC3\xA3O", "TABEL\xE3O", true},
        {"tabel\xE3o", "TABEL\xE3O", true},       // already in the code page
        {"tabel\xC3\x83o", "TABEL\xE3O", false},  // TABELÃO: only A to Z ignore case
        {"tabel\xC3\xA3o", "TABEL\xC3\xA3O", false},
        {"\xE6\x97\xA5", "?", false},            // no code page form
    };
    for (const Case& c : cases)
        EXPECT_EQ(typedTableName(c.typed) == chosenTableName(c.offered), c.matches) << c.typed << " / " << c.offered;
}

TEST(TableSelection, AddsOnceInTheOrderChosenAndRemovesByRow) {
    TableSelection s({"CLIENTES", "PEDIDOS", "CLIENTES_OLD"});
    EXPECT_TRUE(s.add(2));
    EXPECT_TRUE(s.add(1));
    EXPECT_FALSE(s.add(1));  // already chosen
    EXPECT_TRUE(s.add(3));   // begins with a chosen name, but is another
    EXPECT_TRUE(s.add(0));   // outside the list: nothing added, nothing to tell
    EXPECT_TRUE(s.add(4));
    EXPECT_EQ(s.chosen(), (Names{"pedidos", "clientes", "clientes_old"}));
    s.remove(2);
    s.remove(0);
    s.remove(3);
    EXPECT_EQ(s.chosen(), (Names{"pedidos", "clientes_old"}));
    s.addAll();
    EXPECT_EQ(s.chosen(), (Names{"pedidos", "clientes_old", "clientes"}));
    s.removeAll();
    EXPECT_TRUE(s.chosen().empty());
    EXPECT_EQ(s.offered(), (Names{"CLIENTES", "PEDIDOS", "CLIENTES_OLD"}));
}

}  // namespace
}  // namespace pelorix
