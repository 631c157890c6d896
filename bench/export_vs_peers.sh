#!/bin/sh
# Export of a 1,000,000-row MariaDB table, in one run, against
#   the floor: mariadb --quick -N -e "select * from bench" > /dev/null
#   the peer:  GDAL's ogr2ogr -f "ESRI Shapefile" with its MYSQL driver
# and peak memory of `pelorix export bench` for 100,000 and 1,000,000 rows.
# Prints times and ratios. Starts its own disposable MariaDB on 127.0.0.1.
#
#   bench/export_vs_peers.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
pelorix=$build/pelorix
[ -x "$pelorix" ] || { echo "build $pelorix first" >&2; exit 1; }
command -v ogr2ogr >/dev/null || { echo "ogr2ogr missing (gdal-bin)" >&2; exit 1; }

export DBTEST_ROOT=${BENCH_ROOT:-/tmp/pelorix-bench-server} PELORIX_MYSQL_PORT=${BENCH_PORT:-53326}
export PELORIX_SERVERS=mysql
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

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }

work=$(mktemp -d /tmp/pelorix-bench.XXXXXX)
chmod 755 "$work"
printf '%s\n' "$PELORIX_MYSQL_PASSWORD" | PELORIX_PASSWORD="$PELORIX_MYSQL_PASSWORD" \
    "$pelorix" -C "$work" -q profile set --kind MYSQL --host "$PELORIX_MYSQL_HOST" --port "$PELORIX_MYSQL_PORT" \
    --database "$DB" --user "$PELORIX_MYSQL_USER" --password-stdin >/dev/null 2>&1 || true

export_once() {  # -> prints "seconds peak_kib"
    rm -f "$work/time.out"
    t0=$(now)
    PELORIX_PASSWORD="$PELORIX_MYSQL_PASSWORD" /usr/bin/time -f '%M' -o "$work/time.out" \
        "$pelorix" -C "$work" -q export bench >/dev/null 2>&1
    t1=$(now)
    echo "$(elapsed "$t0" "$t1") $(cat "$work/time.out")"
}

for rows in 100000 1000000; do
    seed "$rows"
    # Warm the server's buffer pool so that every contender reads from memory.
    my "$DB" --quick -N -e "select * from bench" >/dev/null

    t0=$(now); my "$DB" --quick -N -e "select * from bench" >/dev/null; t1=$(now)
    floor=$(elapsed "$t0" "$t1")
    set -- $(export_once)
    ours=$1 peak=$2
    rm -rf "$work/shp"
    t0=$(now)
    ogr2ogr -f "ESRI Shapefile" "$work/shp" \
        "MYSQL:$DB,host=$PELORIX_MYSQL_HOST,port=$PELORIX_MYSQL_PORT,user=$PELORIX_MYSQL_USER,password=$PELORIX_MYSQL_PASSWORD" \
        bench >/dev/null 2>&1 || echo "ogr2ogr failed" >&2
    t1=$(now)
    peer=$(elapsed "$t0" "$t1")
    printf 'rows %8d  floor %6.2fs  pelorix %6.2fs (peak %d KiB)  ogr2ogr %6.2fs  pelorix/floor %.2f (target <= 1.25)  pelorix/ogr2ogr %.2f (target < 1)\n' \
        "$rows" "$floor" "$ours" "$peak" "$peer" "$(echo "$ours / $floor" | bc -l)" "$(echo "$ours / $peer" | bc -l)"
done
rm -rf "$work"
