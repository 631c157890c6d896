// Writes, through the table layer, the table an export of the MySQL bench
// table of bench/export_vs_peers.sh gives: the same fields (ID N 11, NAME
// C 40, QTY N 11, PRICE N 14.2, BORN D, ACTIVE L, NOTE M) and the same
// values, the note in the memo file. For the read benchmarks, without a
// server.
//
// Usage: make_bench_export FILE.dbf [RECORDS]   (default 1000000)
#include "base/day_number.h"
#include "base/error.h"
#include "base/value.h"
#include "table/table_ops.h"
#include "table/work_area.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pelorix;

namespace {

// RPAD(CONCAT('Observacao do cliente ', seq, ': '), 100, 'x')
std::string noteOf(long long seq) {
    std::string s = "Observacao do cliente " + std::to_string(seq) + ": ";
    s.resize(100, 'x');
    return s;
}

// (seq * 7919 % 2000000 - 500000) / 100 as DECIMAL(12,2) text.
std::string priceOf(long long seq) {
    const long long cents = seq * 7919 % 2000000 - 500000;
    const long long a = cents < 0 ? -cents : cents;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "", a / 100, a % 100);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_bench_export FILE.dbf [RECORDS]\n");
        return 2;
    }
    const long long n = argc > 2 ? std::atoll(argv[2]) : 1000000;
    const auto field = [](const char* name, const char* type, int len, int dec) {
        return Value(List{Value(name), Value(type), Value(len), Value(dec)});
    };
    const List structure{field("ID", "N", 11, 0),    field("NAME", "C", 40, 0), field("QTY", "N", 11, 0),
                         field("PRICE", "N", 14, 2), field("BORN", "D", 8, 0),  field("ACTIVE", "L", 1, 0),
                         field("NOTE", "M", 10, 0)};
    try {
        if (!DBCREATE(Value(argv[1]), Value(structure), "DBFCDX") ||
            !DBUSEAREA(true, "DBFCDX", Value(argv[1]), "BENCH")) {
            std::fprintf(stderr, "make_bench_export: %s cannot be created\n", argv[1]);
            return 1;
        }
        WorkArea* wa = currentWorkArea();
        const int32_t firstDay = dayFromCalendar(1950, 1, 1);
        using F = WorkArea::TextForm;
        for (long long seq = 1; seq <= n; ++seq) {
            DBAPPEND();
            const std::string id = std::to_string(seq);
            wa->putText(1, id, F::Decimal);
            wa->putText(2, "Cliente numero " + id, F::Chars);
            wa->putText(3, std::to_string(seq % 1000), F::Decimal);
            wa->putText(4, priceOf(seq), F::Decimal);
            wa->putText(5, ymdFromDay(firstDay + static_cast<int32_t>(seq % 25000)), F::CompactDate);
            wa->putLogical(6, seq % 2 != 0);
            wa->putText(7, noteOf(seq), F::Chars);
        }
        DBCLOSEAREA();
    } catch (const ErrorBreak& e) {
        std::fprintf(stderr, "make_bench_export: %s\n", e.what());
        return 1;
    }
    return 0;
}
