// Table viewer benchmark: the viewer over a table of N records (default
// 1,000,000) against the same viewer over an empty table of the same
// structure. For each table a child process opens the table, builds the
// viewer and paints its first screen (timed), then moves to the last record
// with Ctrl+End and paints that screen (timed), and reports its peak memory
// (VmHWM). Prints the times, the records the grid read, and the growth of the
// peak memory over the empty table (target: within 20 MB; the times: within
// one second each).
//
// Usage: viewer_bench [--records N] [--dir DIR]
//   The table is written under DIR (default: a new directory under $TMPDIR or
//   /tmp, removed at the end). Runs on Qt's offscreen platform unless
//   QT_QPA_PLATFORM names another.
#include "base/value.h"
#include "table/table_ops.h"
#include "ui/record_grid.h"
#include "ui/table_viewer.h"
#include "ui/work_area_model.h"

#include <QApplication>
#include <QKeyEvent>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pelorix;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

long peakKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A table like an exported one: text, numbers, a date, a logical, a memo.
void writeTable(const std::string& name, long records) {
    const List structure{Value(List{"CODIGO", "N", 10, 0}), Value(List{"NOME", "C", 40, 0}),
                         Value(List{"PRECO", "N", 12, 2}), Value(List{"CIDADE", "C", 30, 0}),
                         Value(List{"DATA", "D", 8, 0}),   Value(List{"ATIVO", "L", 1, 0}),
                         Value(List{"OBS", "M", 10, 0})};
    if (!DBCREATE(Value(name), Value(structure), "DBFCDX", true, "MAKE")) throw std::runtime_error("create");
    for (long r = 1; r <= records; ++r) {
        DBAPPEND();
        FIELDPUT(1, Value(static_cast<int64_t>(r)));
        FIELDPUT(2, Value(fmt::format("Cliente numero {}", r)));
        FIELDPUT(3, Value(static_cast<double>(r % 100000) / 100.0));
        FIELDPUT(4, Value("Sao Paulo"));
        FIELDPUT(6, Value(r % 2 == 0));
    }
    DBCLOSEAREA();
}

// The child: views `table`, prints "open <s> last <s> read <n> lastrow <n> peak <kB>".
int viewOnce(const std::string& table) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "viewer_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    if (!DBUSEAREA(true, "DBFCDX", Value(table), "TEMP", false, true)) return 2;

    auto t0 = Clock::now();
    ui::TableViewer viewer(SELECT());
    viewer.show();
    QCoreApplication::processEvents();
    viewer.repaint();
    const double open = secondsSince(t0);

    t0 = Clock::now();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::sendEvent(viewer.grid(), &press);
    QCoreApplication::processEvents();
    viewer.repaint();
    const double last = secondsSince(t0);

    std::cout << fmt::format("open {:.4f} last {:.4f} read {} lastrow {} rows {} peak {}\n", open, last,
                             viewer.model()->recordsRead(), viewer.grid()->currentRecord(),
                             viewer.model()->recordCount(), peakKb());
    return 0;
}

struct ChildResult {
    double open = 0, last = 0;
    long read = 0, lastRow = 0, rows = 0, peak = 0;
};

ChildResult runChild(const char* self, const std::string& table) {
    const std::string cmd = fmt::format("'{}' --child '{}'", self, table);
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) throw std::runtime_error("popen");
    ChildResult r;
    const int n = std::fscanf(p, "open %lf last %lf read %ld lastrow %ld rows %ld peak %ld", &r.open, &r.last,
                              &r.read, &r.lastRow, &r.rows, &r.peak);
    const int status = ::pclose(p);
    if (n != 6 || status != 0) throw std::runtime_error("the viewer process failed for " + table);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child") return viewOnce(argv[2]);
    long records = 1000000;
    std::string dirArg;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--records") records = std::stol(argv[i + 1]);
        else if (a == "--dir") dirArg = argv[i + 1];
    }
    fs::path dir = dirArg;
    const bool own = dir.empty();
    if (own) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp ? tmp : "/tmp") + "/viewer_bench_XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) return 1;
        dir = tmpl;
    }
    fs::create_directories(dir);
    fs::current_path(dir);

    auto t0 = Clock::now();
    writeTable("vazia", 0);
    writeTable("grande", records);
    std::cout << fmt::format("tables written in {:.1f} s ({} records, {:.0f} MB)\n", secondsSince(t0), records,
                             static_cast<double>(fs::file_size("grande.dbf")) / 1e6);

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const ChildResult empty = runChild(self.c_str(), "vazia");
    const ChildResult full = runChild(self.c_str(), "grande");
    std::cout << fmt::format("{:<22} {:>10} {:>12} {:>12} {:>10} {:>10}\n", "viewer over", "records", "first (s)",
                             "last (s)", "read", "peak (MB)");
    for (const auto& [what, r] : {std::pair{"empty table", empty}, std::pair{"full table", full}})
        std::cout << fmt::format("{:<22} {:>10} {:>12.4f} {:>12.4f} {:>10} {:>10.1f}\n", what, r.rows, r.open, r.last,
                                 r.read, static_cast<double>(r.peak) / 1024.0);
    const double growth = static_cast<double>(full.peak - empty.peak) / 1024.0;
    std::cout << fmt::format("last record reached: {} of {}\n", full.lastRow, full.rows);
    std::cout << fmt::format("peak memory growth over the empty table: {:.1f} MB (target within 20 MB: {})\n",
                             growth, growth <= 20.0 ? "met" : "NOT met");
    std::cout << fmt::format("first screen {:.3f} s, last record {:.3f} s (target within 1 s each: {})\n", full.open,
                             full.last, full.open <= 1.0 && full.last <= 1.0 ? "met" : "NOT met");
    if (own) {
        fs::current_path("/");
        fs::remove_all(dir);
    }
    return 0;
}
