// The rows of a table while it is written: the figures shown beside the
// table's busy text, and the pace at which they are shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelorix {

// Rows between two looks at the clock while a table is written: small
// enough for a few updates a second at any speed of the server, large enough
// that the export does not notice it.
inline constexpr uint64_t kRowsBetweenProgressChecks = 4096;
// The least time between two shown figures of one table.
inline constexpr std::chrono::milliseconds kProgressInterval{250};

// "1.234.567 de ~2.500.000 linhas, 48.210 linhas/s, 0:25": the rows written,
// the server's estimate of the table's rows when there is one, the rows per
// second and the time since the table began (m:ss, h:mm:ss from an hour).
std::string rowProgressText(uint64_t rows, std::optional<uint64_t> estimate, std::chrono::steady_clock::duration elapsed);

// The figures of one table, handed to `show` at most every kProgressInterval:
// rows() is called by the export every kRowsBetweenProgressChecks rows.
class RowProgress {
public:
    RowProgress(std::optional<uint64_t> estimate, std::function<void(const std::string&)> show);

    void rows(uint64_t written);

private:
    std::optional<uint64_t> estimate_;
    std::function<void(const std::string&)> show_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point shown_;
};

}  // namespace pelorix
