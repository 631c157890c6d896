#include "sql/statement_head.h"

namespace pelorix {

namespace {

bool isWordByte(char c) {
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
    const std::string_view word = statement.substr(b, e - b);
    for (std::string_view k : keywords) {
        if (k.size() != word.size()) continue;
        bool same = true;
        for (size_t i = 0; i < k.size() && same; ++i) {
            const char c = word[i];
            same = (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) == k[i];
        }
        if (same) return true;
    }
    return false;
}

}  // namespace pelorix
