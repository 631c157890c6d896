// Checks that a table file the command-line tests made is whole: a file torn
// by a second writer, or cut by a stop, has a record count that does not
// match its length.
#pragma once

#include "run_pelorix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace pelorix::clitest {

inline uint32_t readLittle(const std::string& b, size_t at, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

// A table file whose header counts `rows` records and whose length is the
// header, the records and at most the end-of-file byte.
inline ::testing::AssertionResult wholeTable(const std::filesystem::path& file, uint32_t rows) {
    const std::string b = slurp(file);
    if (b.size() < 32) return ::testing::AssertionFailure() << file << ": " << b.size() << " bytes";
    const uint32_t count = readLittle(b, 4, 4), header = readLittle(b, 8, 2), record = readLittle(b, 10, 2);
    const uint64_t body = header + static_cast<uint64_t>(count) * record;
    if (count != rows || (b.size() != body && b.size() != body + 1))
        return ::testing::AssertionFailure() << file << ": " << count << " records of " << record << " bytes after "
                                             << header << ", in " << b.size() << " bytes";
    return ::testing::AssertionSuccess();
}

}  // namespace pelorix::clitest
