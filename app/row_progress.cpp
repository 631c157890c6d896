#include "app/row_progress.h"

#include <fmt/format.h>

namespace pelorix {

namespace {

// 1234567 as "1.234.567", the thousands grouped as Portuguese text writes them.
std::string groupedNumber(uint64_t n) {
    std::string digits = std::to_string(n);
    for (size_t at = digits.size() > 3 ? digits.size() - 3 : 0; at > 0; at = at > 3 ? at - 3 : 0) digits.insert(at, ".");
    return digits;
}

std::string elapsedText(std::chrono::steady_clock::duration elapsed) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

}  // namespace

std::string rowProgressText(uint64_t rows, std::optional<uint64_t> estimate,
                            std::chrono::steady_clock::duration elapsed) {
    std::string text = groupedNumber(rows);
    if (estimate) text += " de ~" + groupedNumber(*estimate);
    text += " linhas";
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (seconds > 0) text += ", " + groupedNumber(static_cast<uint64_t>(static_cast<double>(rows) / seconds)) + " linhas/s";
    return text + ", " + elapsedText(elapsed);
}

RowProgress::RowProgress(std::optional<uint64_t> estimate, std::function<void(const std::string&)> show)
    : estimate_(estimate), show_(std::move(show)), start_(std::chrono::steady_clock::now()), shown_(start_) {}

void RowProgress::rows(uint64_t written) {
    const auto now = std::chrono::steady_clock::now();
    if (now - shown_ < kProgressInterval) return;
    shown_ = now;
    show_(rowProgressText(written, estimate_, now - start_));
}

}  // namespace pelorix
