#include "app/table_selection.h"

#include <gtest/gtest.h>

namespace pelorix {
namespace {

using Names = std::vector<std::string>;

TEST(TableSelection, ChosenNamesAreLowerCaseOnlyForAToZ) {
    EXPECT_EQ(chosenTableName("CLIENTES_2024"), "clientes_2024");
    EXPECT_EQ(chosenTableName("A\xC3\x87\xC3\x83O$X"), "a\xC3\x87\xC3\x83o$x");  // other characters stay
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
