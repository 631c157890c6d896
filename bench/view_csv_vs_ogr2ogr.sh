#!/bin/sh
# `pelorix view --csv` of the 1,000,000-record bench export (the table an
# export of bench/export_vs_peers.sh's MariaDB table gives, memo column
# included, made by build/bench/make_bench_export without a server) against
# GDAL's `ogr2ogr -f CSV` of the same file, which prints the memo column's
# block numbers instead of reading the texts. Both run in turn for ROUNDS
# rounds (3 by default); prints the median wall and CPU time of each and
# their ratios, then the system calls of one more `pelorix view --csv`
# counted by `strace -f -c`, per record.
#
#   bench/view_csv_vs_ogr2ogr.sh [BUILD_DIR]     (RECORDS=... for another size)
#
# BASELINE=path/to/another/pelorix adds that binary (an earlier build) to
# every round.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
pelorix=$build/pelorix
maker=$build/bench/make_bench_export
[ -x "$pelorix" ] && [ -x "$maker" ] || { echo "build $pelorix and $maker first" >&2; exit 1; }
command -v ogr2ogr >/dev/null || { echo "ogr2ogr missing (gdal-bin)" >&2; exit 1; }
command -v strace >/dev/null || { echo "strace missing" >&2; exit 1; }

records=${RECORDS:-1000000}
rounds=${ROUNDS:-3}
work=$(mktemp -d /tmp/pelorix-view-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$maker" "$work/bench.dbf" "$records"
echo "table: $records records, $(stat -c %s "$work/bench.dbf") + $(stat -c %s "$work/bench.fpt") bytes; load: $(cut -d' ' -f1-3 /proc/loadavg)"
# The output goes to a file on both sides: ogr2ogr writes nowhere else.
measure() {  # NAME COMMAND...
    name=$1
    shift
    rm -rf "$work/out"
    /usr/bin/time -f '%e %U %S' -o "$work/time.out" "$@" >/dev/null 2>"$work/err.out" ||
        { echo "$name failed:" >&2; cat "$work/err.out" >&2; exit 1; }
    set -- $(tail -n 1 "$work/time.out")
    echo "$name $1 $(echo "$2 + $3" | bc)" >>"$work/results"
}
: >"$work/results"
for r in $(seq "$rounds"); do
    measure pelorix sh -c '"$1" view --csv "$2" >"$3"' sh "$pelorix" "$work/bench.dbf" "$work/out.csv"
    [ -n "${BASELINE:-}" ] &&
        measure baseline sh -c '"$1" view --csv "$2" >"$3"' sh "$BASELINE" "$work/bench.dbf" "$work/out.csv"
    measure ogr2ogr ogr2ogr -f CSV "$work/out" "$work/bench.dbf"
done
rm -rf "$work/out" "$work/out.csv"
median_of() {  # NAME COLUMN
    grep "^$1 " "$work/results" | awk -v c="$2" '{ print $c }' | sort -n |
        awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }'
}
strace -f -c -o "$work/strace.out" "$pelorix" view --csv "$work/bench.dbf" >/dev/null
calls=$(awk '$NF == "total" { print $(NF - 2) }' "$work/strace.out")
echo "every round (name, wall s, cpu s):"
sed 's/^/  /' "$work/results"
echo "system calls of pelorix view --csv (strace -f -c):"
sed -n '3,8p' "$work/strace.out" | sed 's/^/  /'
{
    for name in pelorix ${BASELINE:+baseline} ogr2ogr; do echo "$name $(median_of "$name" 2) $(median_of "$name" 3)"; done
} | awk -v calls="$calls" -v records="$records" '
    { name[NR] = $1; wall[$1] = $2; cpu[$1] = $3 }
    END {
        printf "%-9s %8s %8s\n", "", "wall s", "cpu s"
        for (i = 1; i <= NR; i++) printf "%-9s %8.2f %8.2f\n", name[i], wall[name[i]], cpu[name[i]]
        printf "pelorix wall / ogr2ogr wall   %.3f  (target <= 0.25)\n", wall["pelorix"] / wall["ogr2ogr"]
        printf "pelorix cpu / ogr2ogr cpu     %.3f\n", cpu["pelorix"] / cpu["ogr2ogr"]
        if (cpu["baseline"] > 0) printf "pelorix cpu / baseline cpu    %.3f  (baseline: an earlier build)\n", cpu["pelorix"] / cpu["baseline"]
        printf "system calls per record       %.4f  (%d calls; target < 0.05)\n", calls / records, calls
    }'
