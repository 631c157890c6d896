#!/bin/sh
# Export of a 1,000,000-row MariaDB table, in one run, by
#   the floor:  a bare Connector/C loop (mysql_use_result + mysql_fetch_row,
#               values discarded; bench/mysql_fetch_floor.c)
#   mariadb --quick -N -e "select * from bench" > /dev/null
#   pelorix export bench
#   pelorix export --code-page 850 bench (the session in UTF-8, each text
#               converted to code page 850 on our side; the table's texts
#               are ASCII, so this is the cost of the converting path)
#   GDAL's ogr2ogr -f "ESRI Shapefile" with its MYSQL driver
#   files:      new files of the sizes pelorix wrote, written and fsynced
#               the way pelorix writes them (bench/file_write_floor.c): the
#               system's part of writing them, which every export of these
#               files pays besides the loop's
# Prints wall time, CPU time (user + system, to the microsecond) and peak
# memory of each (the median of ROUNDS rounds, 5 by default; ogr2ogr runs
# once), and the ratios against the floor. Starts its own disposable MariaDB on
# 127.0.0.1; the server's own CPU is not counted in anyone's CPU time.
#
#   bench/export_vs_peers.sh [BUILD_DIR]      (ROWS=... for another size)
#
# BASELINE=path/to/another/pelorix adds that binary (an earlier build) to
# every round, and prints pelorix's CPU against it: the ratio of the medians
# and the median of the rounds' own ratios.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
pelorix=$build/pelorix
[ -x "$pelorix" ] || { echo "build $pelorix first" >&2; exit 1; }
command -v ogr2ogr >/dev/null || { echo "ogr2ogr missing (gdal-bin)" >&2; exit 1; }

rows=${ROWS:-1000000}
rounds=${ROUNDS:-5}

export DBTEST_ROOT=${BENCH_ROOT:-/tmp/pelorix-bench-server} PELORIX_MYSQL_PORT=${BENCH_PORT:-53326}
export PELORIX_SERVERS=mysql
# Every contender is to read the table from the server's memory. The table
# takes about 175 MB per million rows; with the default buffer pool (128 MB)
# the server would read most of it from disk in every round, and its reads
# would wait behind the exporters' writes.
export PELORIX_MYSQL_BUFFER_POOL=$((256 + rows / 1000000 * 256))M
stop() { "$here/scripts/servers.sh" down >/dev/null 2>&1 || true; }
trap stop EXIT INT TERM
"$here/scripts/servers.sh" up >/dev/null
eval "$("$here/scripts/servers.sh" env)"
DB=dbfxt_bench
my() { mariadb --no-defaults -h "$PELORIX_MYSQL_HOST" -P "$PELORIX_MYSQL_PORT" -u "$PELORIX_MYSQL_USER" -p"$PELORIX_MYSQL_PASSWORD" "$@"; }

seed() {  # rows
    my -e "DROP DATABASE IF EXISTS $DB; CREATE DATABASE $DB CHARACTER SET utf8mb4;"
    my "$DB" -e "
      CREATE TABLE bench (id INT PRIMARY KEY, name VARCHAR(40), qty INT, price DECIMAL(12,2),
                          born DATE, active TINYINT(1), note TEXT);
      INSERT INTO bench
      SELECT CAST(seq AS SIGNED), CONCAT('Cliente numero ', seq), CAST(seq AS SIGNED) % 1000,
             (CAST(seq AS SIGNED) * 7919 % 2000000 - 500000) / 100, DATE('1950-01-01') + INTERVAL (seq % 25000) DAY,
             seq % 2, RPAD(CONCAT('Observacao do cliente ', seq, ': '), 100, 'x')
      FROM seq_1_to_$1;"
}

work=$(mktemp -d /tmp/pelorix-bench.XXXXXX)
chmod 755 "$work"
mkdir "$work/profile"
cc -O2 $(pkg-config --cflags libmariadb) -o "$work/floor" "$here/bench/mysql_fetch_floor.c" \
    $(pkg-config --libs libmariadb)
cc -O2 -o "$work/filewrite" "$here/bench/file_write_floor.c"
. "$here/bench/measure.sh"
printf '%s\n' "$PELORIX_MYSQL_PASSWORD" | PELORIX_PASSWORD="$PELORIX_MYSQL_PASSWORD" \
    "$pelorix" -C "$work/profile" -q profile set --kind MYSQL --host "$PELORIX_MYSQL_HOST" --port "$PELORIX_MYSQL_PORT" \
    --database "$DB" --user "$PELORIX_MYSQL_USER" --password-stdin >/dev/null 2>&1 || true

seed "$rows"
# Let the server write out what the seeding left in its buffer pool (at most
# two minutes), so that its own disk work does not run during the rounds.
i=0
while [ "$i" -lt 120 ] &&
    [ "$(my -N -e "SHOW GLOBAL STATUS LIKE 'Innodb_buffer_pool_pages_dirty'" | cut -f2)" != 0 ]; do
    sleep 1
    i=$((i + 1))
done
# Warm the server's buffer pool so that every contender reads from memory.
my "$DB" --quick -N -e "select * from bench" >/dev/null
disk_reads() { my -N -e "SHOW GLOBAL STATUS LIKE 'Innodb_buffer_pool_reads'" | cut -f2; }
reads_before=$(disk_reads)

# Rounds of the floor, the client and pelorix in turn; the medians of each
# are reported. Each export starts in a new folder holding the profile. The
# files of each export are then dropped from the page cache, outside the
# measured time, so that every round starts from the same state: the cached
# pages of earlier exports make the system's share of a new one's writes
# grow here, to twice its CPU time after three. They are not deleted, which
# would have the disk discard their blocks during the next round.
drop_cached() {  # FOLDER
    for f in "$1"/dbf/*; do
        [ -f "$f" ] && dd if=/dev/null of="$f" oflag=nocache conv=notrunc,fdatasync count=0 2>/dev/null
    done
    return 0
}
run_baseline() {
    cp -a "$work/profile" "$work/base$r"
    measure baseline env PELORIX_PASSWORD="$PELORIX_MYSQL_PASSWORD" "$BASELINE" -C "$work/base$r" -q export bench
    drop_cached "$work/base$r"
}
{
    r=0
    while [ "$r" -lt "$rounds" ]; do
        measure loop "$work/floor" "$PELORIX_MYSQL_HOST" "$PELORIX_MYSQL_PORT" "$PELORIX_MYSQL_USER" \
            "$PELORIX_MYSQL_PASSWORD" "$DB" bench
        measure mariadb mariadb --no-defaults -h "$PELORIX_MYSQL_HOST" -P "$PELORIX_MYSQL_PORT" \
            -u "$PELORIX_MYSQL_USER" -p"$PELORIX_MYSQL_PASSWORD" --default-character-set=latin1 --quick -N \
            -e "select * from bench" "$DB"
        # With a baseline, the two builds take turns at going first: the
        # second export of a round runs faster here whichever build it is.
        if [ -n "${BASELINE:-}" ] && [ $((r % 2)) = 1 ]; then run_baseline; fi
        cp -a "$work/profile" "$work/round$r"
        measure pelorix env PELORIX_PASSWORD="$PELORIX_MYSQL_PASSWORD" "$pelorix" -C "$work/round$r" -q export bench
        mkdir -p "$work/files$r/dbf"
        measure files "$work/filewrite" "$work/files$r/dbf" $(stat -c %s "$work/round$r"/dbf/*)
        drop_cached "$work/round$r"
        drop_cached "$work/files$r"
        if [ -n "${BASELINE:-}" ] && [ $((r % 2)) = 0 ]; then run_baseline; fi
        cp -a "$work/profile" "$work/cp850_$r"
        measure cp850 env PELORIX_PASSWORD="$PELORIX_MYSQL_PASSWORD" "$pelorix" -C "$work/cp850_$r" -q export \
            --code-page 850 bench
        drop_cached "$work/cp850_$r"
        r=$((r + 1))
    done
    rm -rf "$work/shp"
    measure ogr2ogr ogr2ogr -f "ESRI Shapefile" "$work/shp" \
        "MYSQL:$DB,host=$PELORIX_MYSQL_HOST,port=$PELORIX_MYSQL_PORT,user=$PELORIX_MYSQL_USER,password=$PELORIX_MYSQL_PASSWORD" \
        bench
} >"$work/results"
reads_during=$(($(disk_reads) - reads_before))

echo "rows $rows   rounds $rounds   (load before the run: $(cut -d' ' -f1-3 /proc/loadavg))"
echo "pages the server read from disk during the rounds: $reads_during (0: every round read from memory)"
# The median of each figure of each contender, each taken on its own: the
# round with the median wall time need not have the median CPU time.
median_of() {  # NAME COLUMN
    grep "^$1 " "$work/results" | awk -v c="$2" '{ print $c }' | sort -n |
        awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }'
}
for name in loop files mariadb pelorix cp850 ${BASELINE:+baseline} ogr2ogr; do
    echo "$name $(median_of "$name" 2) $(median_of "$name" 3) $(median_of "$name" 4)" \
        "$(median_of "$name" 5) $(median_of "$name" 6)"
done >"$work/ordered"
# The median of pelorix's CPU time over the baseline's in the same round
# (each round starts with the loop): the two builds run side by side, so
# that what drifts from round to round on the machine cancels out.
paired_baseline() {
    awk '$1 == "loop" { p = b = 0 } $1 == "pelorix" { p = $3 } $1 == "baseline" { b = $3 }
         p > 0 && b > 0 { printf "%.4f\n", p / b; p = b = 0 }' "$work/results" |
        sort -n | awk '{ v[NR] = $0 } END { if (NR) printf "%.2f", v[int((NR + 1) / 2)] }'
}
# The median of pelorix's time (wall or CPU) over the loop's in the same
# round: the server's own speed changes between rounds on some machines,
# and a round's pair sees the same server.
paired_ratio() {  # FIELD (2: wall, 3: CPU)
    awk -v c="$1" '$1 == "loop" { l = $c } $1 == "pelorix" && l > 0 { printf "%.4f\n", $c / l }' "$work/results" |
        sort -n | awk '{ v[NR] = $0 } END { if (NR) printf "%.2f", v[int((NR + 1) / 2)] }'
}
echo "every round (name, wall s, cpu s, peak KiB, user s, system s):"
sed 's/^/  /' "$work/results"
awk '
    { name[NR] = $1; wall[$1] = $2; cpu[$1] = $3; peak[$1] = $4; user[$1] = $5; sys[$1] = $6 }
    END {
        printf "%-8s %8s %8s %10s %12s\n", "", "wall s", "cpu s", "peak KiB", "wall/loop"
        for (i = 1; i <= NR; i++) {
            n = name[i]
            printf "%-8s %8.2f %8.2f %10d %12.2f\n", n, wall[n], cpu[n], peak[n], wall[n] / wall["loop"]
        }
        printf "pelorix wall / loop wall     %.2f  (target <= 1.15)\n", wall["pelorix"] / wall["loop"]
        printf "  the same, round by round   %s (median)\n", paired
        printf "pelorix cpu (user + system)  %.2f s (target <= 0.40 s)\n", cpu["pelorix"]
        if (cpu["loop"] > 0)  # the CPU times rise and fall together with the load of the machine
            printf "pelorix cpu / loop cpu       %.2f  (target <= 2.0); round by round %s (median)\n",
                cpu["pelorix"] / cpu["loop"], pairedCpu
        if (cpu["loop"] > 0) {
            # What any export of these files costs at least: the CPU of the loop
            # and that of the system for writing the files.
            floor = cpu["loop"] + cpu["files"]
            printf "loop + files cpu             %.2f s (%.2f x the loop alone)\n", floor, floor / cpu["loop"]
            printf "pelorix cpu / (loop + files) %.2f\n", cpu["pelorix"] / floor
            # Where pelorix spends more than the loop and the files: in its
            # own code (user) or in the kernel (system).
            printf "user / system cpu            loop %.3f / %.3f s, files %.3f / %.3f s, pelorix %.3f / %.3f s\n",
                user["loop"], sys["loop"], user["files"], sys["files"], user["pelorix"], sys["pelorix"]
            printf "pelorix beyond loop + files  user %+.3f s, system %+.3f s\n",
                user["pelorix"] - user["loop"] - user["files"], sys["pelorix"] - sys["loop"] - sys["files"]
        }
        if (cpu["pelorix"] > 0)
            printf "pelorix cpu, default         %.2f s   --code-page 850: %.2f s (%.2f x the default)\n",
                cpu["pelorix"], cpu["cp850"], cpu["cp850"] / cpu["pelorix"]
        if (cpu["baseline"] > 0)
            printf "pelorix cpu / baseline cpu   %.2f  (baseline: an earlier build); round by round %s (median)\n",
                cpu["pelorix"] / cpu["baseline"], pairedBase
        printf "pelorix peak memory          %.1f MB (target <= 16 MB)\n", peak["pelorix"] / 1024
        printf "pelorix wall / mariadb wall  %.2f\n", wall["pelorix"] / wall["mariadb"]
        printf "pelorix wall / ogr2ogr wall  %.2f\n", wall["pelorix"] / wall["ogr2ogr"]
    }' paired="$(paired_ratio 2)" pairedCpu="$(paired_ratio 3)" pairedBase="$(paired_baseline)" "$work/ordered"
rm -rf "$work"
