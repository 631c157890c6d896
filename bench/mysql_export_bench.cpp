// Export speed against the client: exports the table "bench" (created and
// filled with N rows when it does not hold N rows yet) into a table file and
// compares the wall time with `mariadb --quick -N -e "select * from bench"`.
// Also reports the peak memory of the export process. "export" counts the
// whole child process (connect and session setup included; the first connect
// to a fresh database creates the management tables); "table" counts the
// export of the table and the closing of its file.
//
//   mysql_export_bench [rows]        (default 1000000)
// Reads PELORIX_MYSQL_HOST/PORT/USER/PASSWORD/DATABASE (scripts/with-servers.sh).
#include "sql/sql_access.h"
#include "table/table_ops.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace pelorix;

namespace {

std::string env(const char* n, const char* d) {
    const char* v = std::getenv(n);
    return v ? v : d;
}

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs `fn` in a child process; returns its wall time and peak resident memory (KiB).
template <class F>
bool inChild(F fn, double& wall, long& maxKib, double& cpu) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) _exit(fn() ? 0 : 1);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    wall = seconds(t0);
    maxKib = ru.ru_maxrss;
    cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::string host = env("PELORIX_MYSQL_HOST", ""), port = env("PELORIX_MYSQL_PORT", "3306"),
                      user = env("PELORIX_MYSQL_USER", "dbfx"), pw = env("PELORIX_MYSQL_PASSWORD", ""),
                      db = env("PELORIX_MYSQL_DATABASE", "dbfxtest");
    if (host.empty()) {
        std::fprintf(stderr, "PELORIX_MYSQL_HOST not set (run under scripts/with-servers.sh)\n");
        return 2;
    }
    const std::string conn = "MySQL=" + host + ";UID=" + user + ";PWD=" + pw + ";DTB=" + db + ";PRT=" + port;
    const std::string client = "mariadb --no-defaults -h " + host + " -P " + port + " -u " + user + " -p" + pw +
                                " " + db;
    const std::string table = "bench" + std::to_string(rows);

    // Seed once.
    std::string seed = client + " -e \"CREATE TABLE IF NOT EXISTS " + table +
                       " (id INT PRIMARY KEY, name VARCHAR(40), amount DECIMAL(12,2), created DATETIME, d DATE, flag "
                       "TINYINT, qty DOUBLE, note TEXT); INSERT IGNORE INTO " + table +
                       " SELECT seq, CONCAT('customer ', seq), (seq % 100000) / 100, '2024-01-31 08:05:09' + INTERVAL "
                       "seq SECOND, '2024-01-31' - INTERVAL (seq % 3000) DAY, seq % 2, seq / 7, IF(seq % 10 = 0, "
                       "REPEAT('n', 100), NULL) FROM seq_1_to_" + std::to_string(rows) + "; COMMIT;\"";
    if (std::system(seed.c_str()) != 0) return 1;

    std::string baseline = client + " --quick -N -e \"select * from " + table + "\" > /dev/null";
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(baseline.c_str()) != 0) return 1;
    const double clientWall = seconds(t0);

    char tmpl[] = "/tmp/pelorix-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::filesystem::current_path(tmpl);
    std::filesystem::create_directory("dbf");

    uint64_t written = 0;
    double exportWall = 0;
    long maxKib = 0;
    double cpu = 0;
    bool ok = inChild(
        [&] {
            int h = SR_ADDCONNECTION(3, conn);
            if (h < 0) return false;
            ExecArgs a;
            a.fetch = true;
            a.outputFile = "dbf\\" + table;
            a.alias = "relator1";
            a.skipRecno = true;
            auto e0 = std::chrono::steady_clock::now();
            ExecResult r = SR_GETCONNECTION(h)->Exec("select * from " + table, a);
            const double execWall = seconds(e0);
            e0 = std::chrono::steady_clock::now();
            DBCLOSEAREA();
            struct mallinfo2 mi = mallinfo2();
            const double tableWall = execWall + seconds(e0);
            std::fprintf(stderr, "  table %.3fs  table ratio %.2f\n", tableWall, tableWall / clientWall);
            std::fprintf(stderr, "  exec %.3fs  close (with flush to disk) %.3fs  heap in use %zu KiB, arena %zu KiB\n",
                         execWall, seconds(e0), mi.uordblks / 1024, mi.arena / 1024);
            SR_END();
            if (!r.ok) std::fprintf(stderr, "export failed: %s\n", r.error.c_str());
            return r.ok && r.report.rows == static_cast<uint64_t>(rows);
        },
        exportWall, maxKib, cpu);
    written = ok ? static_cast<uint64_t>(rows) : 0;
    const auto size = std::filesystem::file_size(std::filesystem::path("dbf") / (table + ".dbf"));
    std::filesystem::current_path("/");
    std::filesystem::remove_all(tmpl);

    std::printf("rows %ld  client %.3fs  export %.3fs (cpu %.3fs)  ratio %.2f  peak %ld KiB  dbf %ju bytes  %s\n",
                rows, clientWall, exportWall, cpu, exportWall / clientWall, maxKib, static_cast<uintmax_t>(size),
                ok ? "ok" : "FAILED");
    (void)written;
    return ok ? 0 : 1;
}
