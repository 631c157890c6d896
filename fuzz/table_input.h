// The byte layout of one fuzz input for a table: a 32-bit little-endian
// length n, then n bytes of the table file, then the bytes of its memo file
// (none when nothing follows). An input too short for the length, or whose
// length claims more than there is, is all table file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelorix::fuzz {

struct TableInput {
    std::string_view table;
    std::string_view memo;
};

inline TableInput splitInput(std::string_view data) {
    if (data.size() < 4) return {data, {}};
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const uint64_t n = uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24;
    const std::string_view rest = data.substr(4);
    if (n > rest.size()) return {rest, {}};
    return {rest.substr(0, n), rest.substr(n)};
}

inline std::string joinInput(std::string_view table, std::string_view memo) {
    std::string out(4, '\0');
    const auto n = static_cast<uint32_t>(table.size());
    for (int k = 0; k < 4; ++k) out[k] = static_cast<char>((n >> (8 * k)) & 0xFF);
    out.append(table);
    out.append(memo);
    return out;
}

}  // namespace pelorix::fuzz
