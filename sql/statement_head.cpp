/*
 * Cuts the first word out of a statement byte by byte, without parsing SQL, and compares it with
 * the caller's keywords.
 */
#include "sql/statement_head.h"

#include "base/value.h"

namespace pelorix {

namespace {

bool isWordByte(char c) {
    // Counting these as word bytes keeps "SELECT_X" one word, so it does not match SELECT.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) > 127;
}

}  // namespace

bool statementStartsWith(std::string_view statement, std::initializer_list<std::string_view> keywords) {
    size_t b = 0;
    while (b < statement.size() && (statement[b] == ' ' || statement[b] == '\t' || statement[b] == '\r' ||
                                    statement[b] == '\n' || statement[b] == '('))
        ++b;
    size_t e = b;
    while (e < statement.size() && isWordByte(statement[e])) ++e;
    // "(select 1)" gives b = 1 and e = 7, hence "SELECT"; a leading "--" comment gives an empty
    // word.
    const std::string word = upperAscii(statement.substr(b, e - b));
    for (std::string_view k : keywords)
        if (word == k) return true;
    return false;
}

}  // namespace pelorix
