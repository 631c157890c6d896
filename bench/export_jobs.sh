#!/bin/sh
# pelorix export of eight MariaDB tables of 250,000 rows each, with
# --jobs 1 (one table after another), 2 and 4, in turn for ROUNDS rounds
# (5 by default). Prints the median wall time, CPU time (user + system) and
# peak memory of each, the wall ratios against --jobs 1 (of the medians, and
# the median of the rounds' own ratios), the peak memory per job, and checks
# that every run wrote the same bytes. Starts its own disposable MariaDB on
# 127.0.0.1, whose buffer pool holds all the tables; the server's CPU is not
# counted in pelorix's CPU time, but it shares the machine's cores.
#
#   bench/export_jobs.sh [BUILD_DIR]      (ROWS=... rows per table, TABLES=...)
#   taskset -c 0,1 bench/export_jobs.sh   the same on two cores, the server included
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
pelorix=$build/pelorix
[ -x "$pelorix" ] || { echo "build $pelorix first" >&2; exit 1; }

rows=${ROWS:-250000}
tables=${TABLES:-8}
rounds=${ROUNDS:-5}

export DBTEST_ROOT=${BENCH_ROOT:-/tmp/pelorix-bench-jobs} PELORIX_MYSQL_PORT=${BENCH_PORT:-53327}
export PELORIX_SERVERS=mysql
# About 175 MB per million rows: the pool holds every table, so that each
# run reads them from memory.
export PELORIX_MYSQL_BUFFER_POOL=$((256 + rows * tables / 1000000 * 256))M
stop() { "$here/scripts/servers.sh" down >/dev/null 2>&1 || true; }
trap stop EXIT INT TERM
"$here/scripts/servers.sh" up >/dev/null
eval "$("$here/scripts/servers.sh" env)"
DB=dbfxt_bench_jobs
my() { mariadb --no-defaults -h "$PELORIX_MYSQL_HOST" -P "$PELORIX_MYSQL_PORT" -u "$PELORIX_MYSQL_USER" -p"$PELORIX_MYSQL_PASSWORD" "$@"; }

names=""
seed() {
    my -e "DROP DATABASE IF EXISTS $DB; CREATE DATABASE $DB CHARACTER SET utf8mb4;"
    t=1
    while [ "$t" -le "$tables" ]; do
        my "$DB" -e "
          CREATE TABLE bench$t (id INT PRIMARY KEY, name VARCHAR(40), qty INT, price DECIMAL(12,2),
                              born DATE, active TINYINT(1), note TEXT);
          INSERT INTO bench$t
          SELECT CAST(seq AS SIGNED), CONCAT('Cliente numero ', seq), CAST(seq AS SIGNED) % 1000,
                 (CAST(seq AS SIGNED) * 7919 % 2000000 - 500000) / 100, DATE('1950-01-01') + INTERVAL (seq % 25000) DAY,
                 seq % 2, RPAD(CONCAT('Observacao do cliente ', seq, ': '), 100, 'x')
          FROM seq_1_to_$rows;"
        names="$names bench$t"
        t=$((t + 1))
    done
}

work=$(mktemp -d /tmp/pelorix-bench-jobs.XXXXXX)
mkdir "$work/profile"
printf '%s\n' "$PELORIX_MYSQL_PASSWORD" | PELORIX_PASSWORD="$PELORIX_MYSQL_PASSWORD" \
    "$pelorix" -C "$work/profile" -q profile set --kind MYSQL --host "$PELORIX_MYSQL_HOST" --port "$PELORIX_MYSQL_PORT" \
    --database "$DB" --user "$PELORIX_MYSQL_USER" --password-stdin >/dev/null 2>&1 || true

. "$here/bench/measure.sh"

seed
i=0
while [ "$i" -lt 120 ] &&
    [ "$(my -N -e "SHOW GLOBAL STATUS LIKE 'Innodb_buffer_pool_pages_dirty'" | cut -f2)" != 0 ]; do
    sleep 1
    i=$((i + 1))
done
for t in $names; do my "$DB" --quick -N -e "select * from $t" >/dev/null; done

# Each run starts in a new folder holding the profile; its files are then
# compared with the first run's and dropped from the page cache, outside the
# measured time (see export_vs_peers.sh).
drop_cached() {  # FOLDER
    for f in "$1"/dbf/*; do
        [ -f "$f" ] && dd if=/dev/null of="$f" oflag=nocache conv=notrunc,fdatasync count=0 2>/dev/null
    done
    return 0
}
same_files=yes
run() {  # JOBS
    d="$work/r$r-j$1"
    cp -a "$work/profile" "$d"
    # shellcheck disable=SC2086
    measure "jobs$1" env PELORIX_PASSWORD="$PELORIX_MYSQL_PASSWORD" "$pelorix" -C "$d" -q export $names --jobs "$1"
    if [ -z "${first:-}" ]; then first=$d; else
        for f in "$first"/dbf/*.dbf; do cmp -s "$f" "$d/dbf/$(basename "$f")" || same_files="no: $d/dbf/$(basename "$f")"; done
    fi
    drop_cached "$d"
    [ "$d" = "$first" ] || rm -rf "$d/dbf"
}
{
    r=0
    while [ "$r" -lt "$rounds" ]; do
        # The order turns with the rounds: no job count always runs first.
        case $((r % 3)) in
            0) run 1; run 2; run 4 ;;
            1) run 2; run 4; run 1 ;;
            2) run 4; run 1; run 2 ;;
        esac
        r=$((r + 1))
    done
} >"$work/results"

echo "tables $tables x $rows rows   rounds $rounds   cores $(nproc)   (load before the run: $(cut -d' ' -f1-3 /proc/loadavg))"
median_of() {  # NAME COLUMN
    grep "^$1 " "$work/results" | awk -v c="$2" '{ print $c }' | sort -n |
        awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }'
}
for name in jobs1 jobs2 jobs4; do
    echo "$name $(median_of "$name" 2) $(median_of "$name" 3) $(median_of "$name" 4)"
done >"$work/ordered"
# The median over the rounds of each round's wall ratio against --jobs 1.
paired_ratio() {  # NAME
    awk -v n="$1" '$1 == "jobs1" { one[++a] = $2 } $1 == n { other[++b] = $2 }
        END { for (i = 1; i <= a && i <= b; i++) printf "%.4f\n", other[i] / one[i] }' "$work/results" | sort -n |
        awk '{ v[NR] = $0 } END { if (NR) printf "%.2f", v[int((NR + 1) / 2)] }'
}
echo "every run (name, wall s, cpu s, peak KiB):"
sed 's/^/  /' "$work/results"
awk '
    { name[NR] = $1; wall[$1] = $2; cpu[$1] = $3; peak[$1] = $4 }
    END {
        printf "%-8s %8s %8s %10s %12s %14s\n", "", "wall s", "cpu s", "peak KiB", "wall/jobs1", "peak MB / job"
        for (i = 1; i <= NR; i++) {
            n = name[i]; j = substr(n, 5)
            printf "%-8s %8.2f %8.2f %10d %12.2f %14.1f\n", n, wall[n], cpu[n], peak[n], wall[n] / wall["jobs1"], peak[n] / 1024 / j
        }
        printf "--jobs 2 wall / --jobs 1 wall  %.2f  (target <= 0.75 on two cores)\n", wall["jobs2"] / wall["jobs1"]
        printf "  the same, round by round     %s (median)\n", p2
        printf "--jobs 4 wall / --jobs 1 wall  %.2f\n", wall["jobs4"] / wall["jobs1"]
        printf "  the same, round by round     %s (median)\n", p4
        printf "peak memory per job            %.1f / %.1f / %.1f MB for 1 / 2 / 4 jobs (target <= 16 MB)\n",
            peak["jobs1"] / 1024, peak["jobs2"] / 2048, peak["jobs4"] / 4096
    }' p2="$(paired_ratio jobs2)" p4="$(paired_ratio jobs4)" "$work/ordered"
echo "every run wrote the same bytes as the first: $same_files"
rm -rf "$work"
