#!/bin/sh
# Export of the 1,000,000-row benchmark table from Firebird 3, in one run:
#   the peer: isql-fb writing the same rows (blob text included) to /dev/null
#   pelorix export bench
# Prints wall time, CPU (user + system) and peak memory of each, and the
# ratio pelorix/isql-fb (target <= 1.0). Starts its own disposable Firebird
# on 127.0.0.1 (and stops it again).
#
# With BASELINE=path/to/another/pelorix, both builds export the table in
# turn, ROUNDS times (default 5): the medians of each are printed, then the
# CPU of the export before (the baseline) and after (this build) and their
# ratio, and whether the files of the two are the same byte for byte.
#
#   [BASELINE=path] [ROUNDS=n] bench/firebird_export_vs_isql.sh [BUILD_DIR] [ROWS]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
rows=${2:-1000000}
pelorix=$build/pelorix
baseline=${BASELINE:-}
rounds=${ROUNDS:-5}
[ -x "$pelorix" ] || { echo "build $pelorix first" >&2; exit 1; }
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "$baseline is not a program" >&2; exit 1; }

export DBTEST_ROOT=${BENCH_ROOT:-/tmp/pelorix-bench-fb} PELORIX_FIREBIRD_PORT=${BENCH_PORT:-53066}
export PELORIX_SERVERS=firebird
stop() { "$here/scripts/servers.sh" down >/dev/null 2>&1 || true; }
trap stop EXIT INT TERM
"$here/scripts/servers.sh" up >/dev/null
eval "$("$here/scripts/servers.sh" env)"
host=$PELORIX_FIREBIRD_HOST/$PELORIX_FIREBIRD_PORT
path=$PELORIX_FIREBIRD_DIR/bench.fdb
db=$host:$path
fb() { isql-fb -q -user "$PELORIX_FIREBIRD_USER" -password "$PELORIX_FIREBIRD_PASSWORD" "$@"; }

# The same table as the MariaDB and PostgreSQL benchmarks: an integer key, a
# name, a quantity, a price with two decimals, a date, a 0/1 flag and a
# 100-character note kept as text beyond the row (TEXT there, a text blob here).
fb <<SQL
CREATE DATABASE '$db' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;
CREATE TABLE bench (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40), qty INTEGER, price DECIMAL(12,2),
                    born DATE, active SMALLINT, note BLOB SUB_TYPE TEXT);
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS
DECLARE i INTEGER = 1;
BEGIN
  WHILE (i <= $rows) DO BEGIN
    INSERT INTO bench VALUES (:i, 'Cliente numero ' || :i, MOD(:i, 1000),
                              (MOD(CAST(:i AS BIGINT) * 7919, 2000000) - 500000) / 100.00,
                              DATEADD(MOD(:i, 25000) DAY TO DATE '1950-01-01'), MOD(:i, 2),
                              RPAD('Observacao do cliente ' || :i || ': ', 100, 'x'));
    i = i + 1;
  END
END^
SET TERM ;^
COMMIT;
SQL

work=$(mktemp -d /tmp/pelorix-bench.XXXXXX)
chmod 755 "$work"
# A folder of its own per build: its profile, its table files.
for who in current ${baseline:+baseline}; do
    bin=$pelorix
    [ "$who" = baseline ] && bin=$baseline
    mkdir -p "$work/$who"
    printf '%s\n' "$PELORIX_FIREBIRD_PASSWORD" | PELORIX_PASSWORD="$PELORIX_FIREBIRD_PASSWORD" \
        "$bin" -C "$work/$who" -q profile set --kind FIREBIRD --host "$host" --database "$path" \
        --user "$PELORIX_FIREBIRD_USER" --charset ISO8859_1 --password-stdin >/dev/null 2>&1 || true
done
printf 'SET BLOB ALL;\nSELECT * FROM bench;\n' >"$work/select.sql"

# Warm the server's page cache so that both read from memory: every record
# and every blob's text is read once.
echo "SELECT COUNT(*), SUM(CHAR_LENGTH(note)) FROM bench;" | fb -ch ISO8859_1 "$db" >/dev/null

. "$here/bench/measure.sh"
export_with() {  # label, folder, build -> "label wall cpu peak"
    PELORIX_PASSWORD="$PELORIX_FIREBIRD_PASSWORD" measure "$1" "$3" -C "$work/$2" -q export bench
}
median() {  # field number; lines on stdin -> the median of that field
    sort -n -k "$1" | awk -v f="$1" '{ v[NR] = $f } END { print v[int((NR + 1) / 2)] }'
}
show() {  # "label wall cpu peak"
    set -- $1
    printf '%-8s wall %7.2fs  cpu %7.2fs  peak %7d KiB\n' "$1" "$2" "$3" "$4"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
peer=$(measure isql-fb isql-fb -q -user "$PELORIX_FIREBIRD_USER" -password "$PELORIX_FIREBIRD_PASSWORD" \
    -ch ISO8859_1 "$db" -i "$work/select.sql" -o /dev/null)
set -- $peer
peer_wall=$2

if [ -z "$baseline" ]; then
    ours=$(export_with pelorix current "$pelorix")
    echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
    show "$peer"
    show "$ours"
    set -- $ours
    printf 'rows %d  pelorix/isql-fb wall %.2f (target <= 1.0)\n' "$rows" "$(echo "$2 / $peer_wall" | bc -l)"
    ls -l "$work/current/dbf" | tail -n +2
    rm -rf "$work"
    exit 0
fi

# The two builds in turn, the one that goes first alternating by round.
: >"$work/runs"
r=1
while [ "$r" -le "$rounds" ]; do
    if [ $((r % 2)) -eq 1 ]; then order="baseline current"; else order="current baseline"; fi
    for who in $order; do
        bin=$pelorix
        [ "$who" = baseline ] && bin=$baseline
        export_with "$who" "$who" "$bin" >>"$work/runs"
    done
    r=$((r + 1))
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
show "$peer"
for who in baseline current; do
    grep "^$who " "$work/runs" >"$work/$who.runs"
    echo "$who $(median 2 <"$work/$who.runs") $(median 3 <"$work/$who.runs") $(median 4 <"$work/$who.runs")" \
        >"$work/$who.median"
    show "$(cat "$work/$who.median")"
    echo "         cpu of each round: $(awk '{ printf "%s ", $3 }' "$work/$who.runs")"
done
set -- $(cat "$work/baseline.median")
before=$3
set -- $(cat "$work/current.median")
after=$3
printf 'rows %d  rounds %d (medians)  pelorix/isql-fb wall %.2f (target <= 1.0)\n' "$rows" "$rounds" \
    "$(echo "$2 / $peer_wall" | bc -l)"
printf 'export cpu before %.2fs  after %.2fs  after/before %.3f\n' "$before" "$after" \
    "$(echo "$after / $before" | bc -l)"
same=yes
for f in "$work"/baseline/dbf/*; do cmp -s "$f" "$work/current/dbf/$(basename "$f")" || same=no; done
echo "files of the two builds byte for byte the same: $same"
ls -l "$work/current/dbf" | tail -n +2
rm -rf "$work"
