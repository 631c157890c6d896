#include "sql/slow_statement_log.h"

#include "base/day_number.h"
#include "base/error.h"
#include "base/file_names.h"
#include "sql/runtime_error.h"
#include "table/os_file.h"
#include "table/table_ops.h"

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <thread>

namespace pelorix {

namespace {
constexpr const char* kSlowTable = "long_qry.dbf";
constexpr const char* kSlowAlias = "LONG_QRY";
// Written in the same table and memo formats as every other table of the
// system, so through the same driver.
constexpr const char* kSlowDriver = "DBFCDX";
// The table may be held by another process; it is retried for at most this long.
constexpr int kOpenTries = 20;
constexpr auto kOpenWait = std::chrono::milliseconds(500);

List slowTableStructure() {
    auto f = [](const char* n, const char* t, int len) { return Value(List{Value(n), Value(t), Value(len), Value(0)}); };
    return List{f("USUARIO", "C", 10), f("DATA", "D", 8),       f("HORA", "C", 8),  f("CONTADOR", "C", 1),
                f("TRANSCOUNT", "N", 10), f("COMANDO", "M", 10), f("CUSTO", "N", 12)};
}
}  // namespace

void logSlowStatement(std::string_view statement, long long hundredths) {
    const int previous = SELECT();
    BreakOnError quiet;
    try {
        std::error_code ec;
        if (!std::filesystem::exists(resolvePath(kSlowTable), ec))
            DBCREATE(Value(kSlowTable), Value(slowTableStructure()), std::string(kSlowDriver));
        bool opened = false;
        for (int i = 0; i < kOpenTries && !opened; ++i) {
            try {
                opened = DBUSEAREA(true, std::string(kSlowDriver), Value(kSlowTable), std::string(kSlowAlias), true);
            } catch (const ErrorBreak& e) {
                if (e.record().osCode != os::kSharingViolation) throw;
            }
            if (!opened) std::this_thread::sleep_for(kOpenWait);
        }
        if (opened) {
            if (DBAPPEND()) {
                int32_t day = 0, millis = 0;
                nowLocal(day, millis);
                int s = millis / 1000;
                FIELDPUTNAME("DATA", Value(Date{day}));
                FIELDPUTNAME("HORA", Value(fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60)));
                FIELDPUTNAME("COMANDO", Value(statement));
                FIELDPUTNAME("CUSTO", Value(Number::integer(hundredths, 12)));
            }
            DBCLOSEAREA();
        }
    } catch (const ErrorBreak&) {
        // Writing the slow-statement record is best effort: its failure is not reported.
        if (SELECT(kSlowAlias) != 0) {
            try {
                DBSELECTAREA(kSlowAlias);
                DBCLOSEAREA();
            } catch (const ErrorBreak&) {
            }
        }
    }
    DBSELECTAREA(previous);
}

}  // namespace pelorix
