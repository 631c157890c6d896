// What a statement's first word says about it, before the server runs it.
#pragma once

#include <initializer_list>
#include <string_view>

namespace pelorix {

// True when the statement's first word, after white space and opening
// parentheses ("(select ...)", a leading line end or tab), is one of
// `keywords` (upper case; matched without regard to case, as a whole word).
bool statementStartsWith(std::string_view statement, std::initializer_list<std::string_view> keywords);

// The statements whose result is rows on every server: SELECT, and WITH,
// which in a query only leads a SELECT.
inline bool statementYieldsRows(std::string_view statement) {
    return statementStartsWith(statement, {"SELECT", "WITH"});
}

}  // namespace pelorix
