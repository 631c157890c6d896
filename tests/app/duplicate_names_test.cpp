/*
 * Checks how colliding field names are replaced, on structures built in memory without any table
 * file. structureOf turns plain names into a field structure, renameDuplicateFields changes that
 * structure in place and tells whether it renamed anything, and namesOf reads the names back for
 * comparison. The numbering and the comparison of names are also tested on their own.
 */
#include "app/duplicate_fields.h"

#include <gtest/gtest.h>

using namespace pelorix;

namespace {
List structureOf(const std::vector<std::string>& names) {
    List s;
    for (const auto& n : names) s.push_back(Value(List{n, "C", 10, 0}));
    return s;
}
std::vector<std::string> namesOf(const List& s) {
    std::vector<std::string> r;
    for (const Value& e : s) r.emplace_back(e.list()[0].text());
    return r;
}
}  // namespace

TEST(DuplicateNames, RenamesFieldsThatAKeptNameBeginsWith) {
    struct Case {
        std::vector<std::string> in, out;
        bool changed;
    };
    // The order of the fields decides: CODIGO after CODIGO_CLI becomes CAMPO002, numbered by its
    // position counted from 1, while CODIGO before CODIGO_CLI stays.
    const Case cases[] = {
        {{"CODIGO_CLI", "CODIGO", "NOME"}, {"CODIGO_CLI", "CAMPO002", "NOME"}, true},
        {{"CODIGO", "CODIGO_CLI"}, {"CODIGO", "CODIGO_CLI"}, false},
        {{"NOME", "NOME", "NOME"}, {"NOME", "CAMPO002", "CAMPO003"}, true},
        {{"VALOR_TOTA", "VALOR"}, {"VALOR_TOTA", "CAMPO002"}, true},
        {{"VALOR", "VALOR_TOTA"}, {"VALOR", "VALOR_TOTA"}, false},
        // A new name is not compared with anything: two CAMPO002 may result.
        {{"A", "A", "X", "Y", "CAMPO002"}, {"A", "CAMPO002", "X", "Y", "CAMPO002"}, true},
        // Case is respected.
        {{"nome", "NOME"}, {"nome", "NOME"}, false},
    };
    for (const Case& c : cases) {
        List s = structureOf(c.in);
        EXPECT_EQ(renameDuplicateFields(s), c.changed);
        EXPECT_EQ(namesOf(s), c.out);
    }
}

TEST(DuplicateNames, NumberedNamesKeepAllDigitsAbove999) {
    EXPECT_EQ(numberedFieldName(2), "CAMPO002");
    EXPECT_EQ(numberedFieldName(999), "CAMPO999");
    EXPECT_EQ(numberedFieldName(1000), "CAMPO1000");
    // CAMPO2046 has nine characters, within the ten that a DBF field name can hold.
    EXPECT_LE(numberedFieldName(2046).size(), 10u);
    EXPECT_FALSE(nameAlreadyPresent({"NOM"}, "NOME"));  // shorter entry never matches
    EXPECT_TRUE(nameAlreadyPresent({"NOME"}, "NOME"));
}
