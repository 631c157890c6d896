# Sourced by the benchmarks that time whole programs, once $here (the
# project) and $work (the run's folder) are set: builds bench/run_timed.c
# into $work and defines
#
#   measure NAME COMMAND...   runs COMMAND (its output discarded) and prints
#                             "NAME WALL CPU PEAK USER SYSTEM": seconds of
#                             wall time, of CPU (user + system, to the
#                             microsecond), the peak memory in KiB, and the
#                             CPU seconds of user and of system apart; a
#                             failure is told on standard error with what
#                             the command said
cc -O2 -o "$work/timed" "$here/bench/run_timed.c"
measure() {
    measure_name=$1
    shift
    "$work/timed" "$work/time.out" "$@" >/dev/null 2>"$work/err.out" ||
        { echo "$measure_name failed:" >&2; cat "$work/err.out" >&2; }
    echo "$measure_name $(cat "$work/time.out")"
}
