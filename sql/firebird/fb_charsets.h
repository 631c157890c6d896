// Firebird character sets as the export meets them: the code page a
// connection's set delivers, how many bytes a character of a column's set
// takes, and the statement text of a connection in another set carried to
// an attachment that speaks UTF-8.
#pragma once

#include "base/code_page.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelorix {

// Character set ids of the descriptor area (sqlsubtype of a text column,
// sqlscale of a text blob).
inline constexpr int kFbCharsetNone = 0;
inline constexpr int kFbCharsetOctets = 1;
inline constexpr int kFbCharsetUnicodeFss = 3;
inline constexpr int kFbCharsetUtf8 = 4;

// The code page of a connection character set name ("WIN1251", "DOS850"),
// or nullptr (the other sets, none given).
const CodePage* firebirdCharsetPage(const std::optional<std::string>& charset);

// True when the connection's set is UTF8 itself: its texts need no
// attachment of their own to be converted.
bool isFirebirdUtf8Charset(const std::optional<std::string>& charset);

// The bytes a character of set `id` takes in a column's length (UTF8 4,
// UNICODE_FSS 3, the single-byte sets 1).
int firebirdBytesPerChar(int id);

// True for a set whose bytes are characters: every set but NONE and
// OCTETS, whose bytes the server hands over as stored.
inline bool firebirdCharsetHasCharacters(int id) { return id != kFbCharsetNone && id != kFbCharsetOctets; }

// `text`, in connection set `charset`, in UTF-8: itself when it is ASCII or
// the set's bytes are UTF-8 already (UTF8, UNICODE_FSS, or NONE, which
// hands the names of the catalog over as stored); nullopt when iconv does
// not know the set or the text is not in it.
std::optional<std::string> utf8FromFirebirdCharset(const std::optional<std::string>& charset, std::string_view text);

}  // namespace pelorix
