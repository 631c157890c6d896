// Runs the real pelorix binary for the command-line tests: in a given
// directory, with the given standard input, capturing its output.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace pelorix::clitest {

struct Outcome {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out, err;
};

// The program under test: in $PELORIX_BINARY_DIR, else in the build
// directory that holds this test program (in its "tests" folder).
inline std::string pelorixBinary() {
    if (const char* dir = std::getenv("PELORIX_BINARY_DIR"); dir != nullptr && *dir != '\0')
        return std::string(dir) + "/pelorix";
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "pelorix").string();
}

// The work file an export run in `dir` is writing for `table`, in its own
// folder "dbf/.export/run-<pid>"; empty when there is none.
inline std::filesystem::path exportWorkFile(const std::filesystem::path& dir, const std::string& table) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir / "dbf" / ".export", ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path f = it->path() / (table + ".dbf");
        if (it->path().filename().string().rfind("run-", 0) == 0 && std::filesystem::exists(f, ec)) return f;
    }
    return {};
}

// An environment variable's value; empty when it is not set.
inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts the program `exe` with ARGS, `dir` as working directory and the
// given files as its standard input, output and error.
inline pid_t spawnProgram(const std::string& exe, const std::filesystem::path& dir,
                          const std::vector<std::string>& args, const std::filesystem::path& in,
                          const std::filesystem::path& out, const std::filesystem::path& err) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int i = ::open(in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (i < 0 || o < 0 || e < 0 || ::dup2(i, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
            ::chdir(dir.c_str()) != 0)
            ::_exit(126);
        std::vector<std::string> all{exe};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Starts pelorix ARGS in `dir` (see spawnProgram).
inline pid_t spawnPelorix(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          const std::filesystem::path& in, const std::filesystem::path& out,
                          const std::filesystem::path& err) {
    return spawnProgram(pelorixBinary(), dir, args, in, out, err);
}

// Runs the program `exe` with ARGS in `dir` with `input` on standard input;
// the captured streams go through files in `dir`.
inline Outcome runProgram(const std::string& exe, const std::filesystem::path& dir,
                          const std::vector<std::string>& args, const std::string& input = "") {
    const std::filesystem::path in = dir / "stdin.txt", out = dir / "stdout.txt", err = dir / "stderr.txt";
    std::ofstream(in, std::ios::binary) << input;
    const pid_t pid = spawnProgram(exe, dir, args, in, out, err);
    Outcome r;
    int st = 0;
    if (pid > 0 && ::waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// Runs pelorix ARGS in `dir` (see runProgram).
inline Outcome runPelorix(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          const std::string& input = "") {
    return runProgram(pelorixBinary(), dir, args, input);
}

// The names of the regular files in `dir` as they are on disk, sorted.
inline std::vector<std::string> fileNamesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A table file as Debian's python3-dbfread reads it, an independent reader
// run as an oracle: the field names, then one line per record, values
// joined by ",", text in UTF-8 (read from code page 1252). nullopt when
// dbfread is not installed.
inline std::optional<std::string> dbfreadText(const std::filesystem::path& file) {
    const char* script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict')\n"
        "print(','.join(t.field_names))\n"
        "for r in t: print(','.join(str(v) for v in r.values()))\n";
    if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0) return std::nullopt;
    std::string quoted = "'";
    for (char c : file.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string cmd =
        "PYTHONIOENCODING=utf-8 /usr/bin/python3 -c \"" + std::string(script) + "\" " + quoted + " 2>&1";
    std::string out;
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

struct Measured : Outcome {
    long maxRssKb = 0;  // peak resident memory of the process
};

// runPelorix without input, killing the program after `seconds` (status
// then -1), and reporting its peak memory.
inline Measured runMeasured(const std::filesystem::path& dir, const std::vector<std::string>& args, int seconds) {
    const std::filesystem::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    const pid_t pid = spawnPelorix(dir, args, "/dev/null", out, err);
    Measured m;
    int st = 0;
    struct rusage ru {};
    bool killed = false;
    for (int waited = 0; ::wait4(pid, &st, WNOHANG, &ru) != pid; waited += 50) {
        if (waited >= seconds * 1000 && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        ::usleep(50 * 1000);
    }
    if (!killed && WIFEXITED(st)) m.status = WEXITSTATUS(st);
    m.maxRssKb = ru.ru_maxrss;
    m.out = slurp(out);
    m.err = slurp(err);
    return m;
}

struct Signalled : Outcome {
    int endSignal = 0;  // the signal that ended the program; 0 when it exited or was killed by the wait
};

// Runs pelorix ARGS in `dir` without input and, once `ready()` holds (asked
// every 10 ms), sends it the signals `sent` in order. The program is killed
// after `seconds` whether or not ready() held (status and endSignal then
// stay -1 and 0).
inline Signalled runSignalled(const std::filesystem::path& dir, const std::vector<std::string>& args,
                              const std::function<bool()>& ready, const std::vector<int>& sent, int seconds) {
    const std::filesystem::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    const pid_t pid = spawnPelorix(dir, args, "/dev/null", out, err);
    Signalled s;
    int st = 0;
    bool signalled = false, killed = false;
    for (int waited = 0; ::waitpid(pid, &st, WNOHANG) != pid; waited += 10) {
        if (!signalled && ready()) {
            for (int sig : sent) ::kill(pid, sig);
            signalled = true;
        }
        if (waited >= seconds * 1000 && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        ::usleep(10 * 1000);
    }
    if (!killed && WIFEXITED(st)) s.status = WEXITSTATUS(st);
    if (!killed && WIFSIGNALED(st)) s.endSignal = WTERMSIG(st);
    s.out = slurp(out);
    s.err = slurp(err);
    return s;
}

}  // namespace pelorix::clitest
