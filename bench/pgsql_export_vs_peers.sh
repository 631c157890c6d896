#!/bin/sh
# Export of a 1,000,000-row PostgreSQL table, in one run, against
#   the floor: a bare loop over libpq reading COPY (query) TO STDOUT
#              (pgsql_copy_loop), lines discarded: the way the export reads;
#   a bare loop over libpq in single-row mode (pgsql_row_loop), values
#              discarded;
#   psql:      \copy (select * from bench) to '/dev/null';
#   the peer:  GDAL's ogr2ogr -f "ESRI Shapefile" (it also cuts long text at
#              254 bytes);
#   files:     new files of the sizes pelorix wrote, written and fsynced the
#              way pelorix writes them (bench/file_write_floor.c): the
#              system's part of writing them, which every export of these
#              files pays besides the loop's.
# Prints wall time, CPU (user + system, to the microsecond) and peak memory
# of each (the median of ROUNDS rounds, 5 by default; ogr2ogr runs once),
# and the ratios of pelorix to the floor and to the others; against the
# floor also the median of the rounds' own ratios (each round's pair sees
# the same server, whose speed may change between rounds). Starts its own
# disposable PostgreSQL on 127.0.0.1. The machine's load is printed beside the figures:
# on a shared machine run it once, when it is quiet.
#
#   bench/pgsql_export_vs_peers.sh [BUILD_DIR] [ROWS]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
rows=${2:-1000000}
pelorix=$build/pelorix
loop=$build/bench/pgsql_row_loop
copyloop=$build/bench/pgsql_copy_loop
[ -x "$pelorix" ] || { echo "build $pelorix first" >&2; exit 1; }
[ -x "$loop" ] || { echo "build $loop first (target pgsql_row_loop)" >&2; exit 1; }
[ -x "$copyloop" ] || { echo "build $copyloop first (target pgsql_copy_loop)" >&2; exit 1; }
command -v ogr2ogr >/dev/null || { echo "ogr2ogr missing (gdal-bin)" >&2; exit 1; }

export DBTEST_ROOT=${BENCH_ROOT:-/tmp/pelorix-bench-pgsql} PELORIX_PGSQL_PORT=${BENCH_PORT:-55446}
export PELORIX_SERVERS=pgsql
stop() { "$here/scripts/servers.sh" down >/dev/null 2>&1 || true; }
trap stop EXIT INT TERM
"$here/scripts/servers.sh" up >/dev/null
eval "$("$here/scripts/servers.sh" env)"
DB=dbfxt_bench
export PGPASSWORD="$PELORIX_PGSQL_PASSWORD" PGHOST="$PELORIX_PGSQL_HOST" PGPORT="$PELORIX_PGSQL_PORT" \
    PGUSER="$PELORIX_PGSQL_USER"
conninfo="host=$PGHOST port=$PGPORT user=$PGUSER dbname=$DB"

psql -X -q -d postgres -v ON_ERROR_STOP=1 -c "DROP DATABASE IF EXISTS $DB" -c "CREATE DATABASE $DB ENCODING 'UTF8'"
psql -X -q -d "$DB" -v ON_ERROR_STOP=1 -c "
  CREATE TABLE bench (id int PRIMARY KEY, name varchar(40), qty int, price numeric(12,2),
                      born date, active boolean, note text);
  INSERT INTO bench
  SELECT s, 'Cliente numero ' || s, s % 1000, (s::bigint * 7919 % 2000000 - 500000) / 100.0,
         date '1950-01-01' + s % 25000, s % 2 = 1, rpad('Observacao do cliente ' || s || ': ', 100, 'x')
  FROM generate_series(1, $rows) s;" -c "VACUUM ANALYZE bench"

work=$(mktemp -d /tmp/pelorix-bench.XXXXXX)
chmod 755 "$work"
cc -O2 -o "$work/filewrite" "$here/bench/file_write_floor.c"
. "$here/bench/measure.sh"
mkdir "$work/profile"
printf '%s\n' "$PGPASSWORD" | PELORIX_PASSWORD="$PGPASSWORD" \
    "$pelorix" -C "$work/profile" -q profile set --kind POSTGRESQL --host "$PGHOST" --port "$PGPORT" \
    --database "$DB" --user "$PGUSER" --password-stdin >/dev/null 2>&1 || true
# The first connection to a database creates its management tables: not part of the figures.
PELORIX_PASSWORD="$PGPASSWORD" "$pelorix" -C "$work/profile" -q tables >/dev/null 2>&1 || true

# Warm the server's buffers so that every contender reads from memory.
"$loop" "$conninfo" "select * from bench" >/dev/null

rounds=${ROUNDS:-5}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)  cores: $(nproc)  rows: $rows  rounds: $rounds"
# Rounds of the floor, the single-row loop, psql and pelorix in turn; the medians of each are
# reported. Each export starts in a new folder holding the profile; its files
# are then dropped from the page cache, outside the measured time, so that
# every round starts from the same state (see bench/export_vs_peers.sh).
drop_cached() {  # FOLDER
    for f in "$1"/dbf/*; do
        [ -f "$f" ] && dd if=/dev/null of="$f" oflag=nocache conv=notrunc,fdatasync count=0 2>/dev/null
    done
    return 0
}
: >"$work/rounds"
r=0
while [ "$r" -lt "$rounds" ]; do
    measure floor "$copyloop" "$conninfo" "select * from bench" >>"$work/rounds"
    measure rows "$loop" "$conninfo" "select * from bench" >>"$work/rounds"
    measure copy psql -X -q -d "$DB" -c "\\copy (select * from bench) to '/dev/null'" >>"$work/rounds"
    cp -a "$work/profile" "$work/round$r"
    measure ours env PELORIX_PASSWORD="$PGPASSWORD" "$pelorix" -C "$work/round$r" -q export bench >>"$work/rounds"
    mkdir -p "$work/files$r/dbf"
    measure files "$work/filewrite" "$work/files$r/dbf" $(stat -c %s "$work/round$r"/dbf/*) >>"$work/rounds"
    drop_cached "$work/round$r"
    drop_cached "$work/files$r"
    r=$((r + 1))
done
# The medians of wall, CPU and peak memory of NAME, each taken on its own:
# the round with the median wall time need not have the median CPU time.
median() {  # NAME
    for c in 2 3 4 5 6; do
        grep "^$1 " "$work/rounds" | awk -v c="$c" '{ print $c }' | sort -n |
            awk '{ v[NR] = $0 } END { printf "%s ", v[int((NR + 1) / 2)] }'
    done
}
set -- $(median floor); floor_w=$1 floor_c=$2 floor_m=$3 floor_u=$4 floor_s=$5
set -- $(median rows); rows_w=$1 rows_c=$2 rows_m=$3
set -- $(median copy); copy_w=$1 copy_c=$2 copy_m=$3
set -- $(median ours); ours_w=$1 ours_c=$2 ours_m=$3 ours_u=$4 ours_s=$5
set -- $(median files); files_w=$1 files_c=$2 files_m=$3 files_u=$4 files_s=$5
rm -rf "$work/shp"
set -- $(measure ogr2ogr ogr2ogr -f "ESRI Shapefile" "$work/shp" "PG:$conninfo password=$PGPASSWORD" bench)
ogr_w=$2 ogr_c=$3 ogr_m=$4
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

[ -f "$work/round0/dbf/BENCH.DBF" ] || [ -f "$work/round0/dbf/bench.dbf" ] ||
    echo "warning: pelorix wrote no dbf/bench.dbf" >&2
echo "every round (name, wall s, cpu s, peak KiB, user s, system s):"
sed 's/^/  /' "$work/rounds"
row() { printf '%-24s wall %7.2fs  cpu %7.2fs  peak %8d KiB\n' "$1" "$2" "$3" "$4"; }
row "libpq COPY loop" "$floor_w" "$floor_c" "$floor_m"
row "libpq single-row loop" "$rows_w" "$rows_c" "$rows_m"
row "psql copy" "$copy_w" "$copy_c" "$copy_m"
row "pelorix export" "$ours_w" "$ours_c" "$ours_m"
row "ogr2ogr shapefile" "$ogr_w" "$ogr_c" "$ogr_m"
row "writing the same files" "$files_w" "$files_c" "$files_m"
ratio() { echo "scale=2; $1 / $2" | bc -l; }
# The median of the rounds' own ratios of pelorix to the floor (field 2: wall, 3: CPU).
round_ratio() {  # FIELD
    awk -v c="$1" '$1 == "floor" { f = $c } $1 == "ours" { printf "%.4f\n", $c / f }' "$work/rounds" | sort -n |
        awk '{ v[NR] = $0 } END { printf "%.2f", v[int((NR + 1) / 2)] }'
}
printf 'pelorix/copy-loop cpu  %s (target <= 2.2), median of the rounds'"'"' ratios %s\n' \
    "$(ratio "$ours_c" "$floor_c")" "$(round_ratio 3)"
# What any export of these files costs at least: the loop's CPU and the
# system's for writing the files.
both=$(echo "$floor_c + $files_c" | bc)
printf 'copy-loop + files cpu  %.2fs (%s x the loop alone); pelorix/(copy-loop + files) cpu %s\n' \
    "$both" "$(ratio "$both" "$floor_c")" "$(ratio "$ours_c" "$both")"
# Where pelorix spends more than the loop and the files: in its own code
# (user) or in the kernel (system).
printf 'user / system cpu      copy-loop %.3f / %.3fs, files %.3f / %.3fs, pelorix %.3f / %.3fs\n' \
    "$floor_u" "$floor_s" "$files_u" "$files_s" "$ours_u" "$ours_s"
printf 'pelorix beyond copy-loop + files  user %+.3fs, system %+.3fs\n' \
    "$(echo "$ours_u - $floor_u - $files_u" | bc)" "$(echo "$ours_s - $floor_s - $files_s" | bc)"
printf 'pelorix/copy-loop wall %s, median of the rounds'"'"' ratios %s (target <= 1.10)\n' \
    "$(ratio "$ours_w" "$floor_w")" "$(round_ratio 2)"
printf 'pelorix/single-row-loop wall %s  cpu %s\n' "$(ratio "$ours_w" "$rows_w")" "$(ratio "$ours_c" "$rows_c")"
printf 'pelorix/copy    wall %s (target < 1)\n' "$(ratio "$ours_w" "$copy_w")"
printf 'pelorix/ogr2ogr wall %s\n' "$(ratio "$ours_w" "$ogr_w")"
echo "pelorix peak $((ours_m / 1024)) MiB (target <= 32)"
rm -rf "$work"
