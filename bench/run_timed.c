/* Runs a command and writes what it cost into a file, as one line
 * "WALL CPU PEAK USER SYSTEM": wall-clock seconds, CPU seconds (user +
 * system), peak resident memory in KiB, and the CPU seconds spent in the
 * program itself and in the kernel on its behalf, of the command and the
 * children it waited for.
 * The times have microsecond resolution (the kernel's own accounting);
 * /usr/bin/time prints user and system time to 10 ms each, which alone
 * moves a ratio of two exports of a tenth of a second by several percent.
 * The split of that total into user and system time is the kernel's, made
 * from where its timer ticks found the program: one run's split is rough
 * (it moves by a few hundredths of a second), a median over rounds is not.
 * Built and run by the export benchmarks.
 *
 *   run_timed OUTFILE COMMAND [ARG ...]     (exits with the command's status)
 */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec * 1e-6; }

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUTFILE COMMAND [ARG ...]\n", argv[0]);
        return 2;
    }
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    struct rusage use;
    if (wait4(pid, &status, 0, &use) < 0) {
        perror("wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const double wall = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) * 1e-9;
    FILE* out = fopen(argv[1], "w");
    if (out == NULL) {
        perror(argv[1]);
        return 2;
    }
    fprintf(out, "%.3f %.3f %ld %.3f %.3f\n", wall, seconds(use.ru_utime) + seconds(use.ru_stime), use.ru_maxrss,
            seconds(use.ru_utime), seconds(use.ru_stime));
    if (fclose(out) != 0) return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
