// The row figures beside a table's busy text, and how often they are shown.
#include "app/row_progress.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace pelorix;
using namespace std::chrono_literals;

TEST(RowProgress, FiguresTellRowsEstimateRateAndElapsedTime) {
    struct Case {
        uint64_t rows;
        std::optional<uint64_t> estimate;
        std::chrono::steady_clock::duration elapsed;
        const char* text;
    } cases[] = {
        {0, std::nullopt, 0s, "0 linhas, 0:00"},
        {999, 1000, 1s, "999 de ~1.000 linhas, 999 linhas/s, 0:01"},
        {1234567, 2500000, 25s, "1.234.567 de ~2.500.000 linhas, 49.382 linhas/s, 0:25"},
        {4096, std::nullopt, 500ms, "4.096 linhas, 8.192 linhas/s, 0:00"},
        // More rows than the estimate: the estimate is only the catalog's guess.
        {3000000, 2991832, 3723s, "3.000.000 de ~2.991.832 linhas, 805 linhas/s, 1:02:03"},
        {100000000, std::nullopt, 600s, "100.000.000 linhas, 166.666 linhas/s, 10:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(rowProgressText(c.rows, c.estimate, c.elapsed), c.text);
}

TEST(RowProgress, ShownAtMostOncePerInterval) {
    std::vector<std::string> shown;
    RowProgress progress(1000000, [&shown](const std::string& text) { shown.push_back(text); });
    // Calls that come quicker than the interval are not shown.
    for (uint64_t rows = 4096; rows <= 40960; rows += 4096) progress.rows(rows);
    EXPECT_TRUE(shown.empty());
    std::this_thread::sleep_for(kProgressInterval + 20ms);
    progress.rows(45056);
    progress.rows(49152);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("45.056 de ~1.000.000 linhas, ", 0), 0u) << shown[0];
}
