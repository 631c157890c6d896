#!/bin/sh
# Byte identity of two pelorix builds' Firebird exports, in one run: a table
# with a column of every mapped type (each integer type at every scale up to
# its widest, float, double, date, time, timestamp, char, varchar, text blob,
# boolean) is filled with random values, each column's least and greatest
# value, zeros and NULLs; both builds export it and their files are compared
# with cmp. Exits 1 when a file differs.
#
#   BASELINE=path/to/old/pelorix bench/firebird_export_same_bytes.sh [BUILD_DIR] [ROWS]
#
# Starts its own disposable Firebird on 127.0.0.1 (BENCH_ROOT, BENCH_PORT)
# and stops it again. KEEP=1 leaves both builds' files for a look.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
rows=${2:-200000}
pelorix=$build/pelorix
baseline=${BASELINE:?set BASELINE to the pelorix binary to compare with}
[ -x "$pelorix" ] || { echo "build $pelorix first" >&2; exit 1; }
[ -x "$baseline" ] || { echo "$baseline is not a program" >&2; exit 1; }

export DBTEST_ROOT=${BENCH_ROOT:-/tmp/pelorix-bench-fb} PELORIX_FIREBIRD_PORT=${BENCH_PORT:-53066}
export PELORIX_SERVERS=firebird
work=$(mktemp -d /tmp/pelorix-same.XXXXXX)
chmod 755 "$work"
stop() {
    "$here/scripts/servers.sh" down >/dev/null 2>&1 || true
    if [ -n "${KEEP:-}" ]; then echo "files kept in $work"; else rm -rf "$work"; fi
}
trap stop EXIT INT TERM
"$here/scripts/servers.sh" up >/dev/null
eval "$("$here/scripts/servers.sh" env)"
host=$PELORIX_FIREBIRD_HOST/$PELORIX_FIREBIRD_PORT
path=$PELORIX_FIREBIRD_DIR/same.fdb
db=$host:$path
fb() { isql-fb -q -user "$PELORIX_FIREBIRD_USER" -password "$PELORIX_FIREBIRD_PASSWORD" "$@"; }
rm -f "$path"

# scaled(x, s): the integer x of scale -s as decimal text ("-0.05" for -5,
# 2), so that a raw value of every size reaches a NUMERIC column exactly.
# rnd(bits): a random integer of that many bits, signed.
fb <<SQL
CREATE DATABASE '$db' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;
SET TERM ^;
CREATE FUNCTION scaled(x BIGINT, s INTEGER) RETURNS VARCHAR(30) AS
DECLARE t VARCHAR(30);
DECLARE neg VARCHAR(1) = '';
BEGIN
  IF (x IS NULL) THEN RETURN NULL;
  t = CAST(x AS VARCHAR(30));
  IF (x < 0) THEN BEGIN neg = '-'; t = SUBSTRING(t FROM 2); END
  IF (s = 0) THEN RETURN neg || t;
  t = LPAD(t, MAXVALUE(CHAR_LENGTH(t), s + 1), '0');
  RETURN neg || LEFT(t, CHAR_LENGTH(t) - s) || '.' || RIGHT(t, s);
END^
CREATE FUNCTION rnd(bits INTEGER) RETURNS BIGINT AS
BEGIN
  IF (bits <= 32) THEN
    RETURN CAST(FLOOR(RAND() * POWER(2, bits)) AS BIGINT) - CAST(POWER(2, bits - 1) AS BIGINT);
  RETURN (CAST(FLOOR(RAND() * 4294967296) AS BIGINT) - 2147483648) * 4294967296
         + CAST(FLOOR(RAND() * 4294967296) AS BIGINT);
END^
CREATE FUNCTION two(v DOUBLE PRECISION) RETURNS VARCHAR(2) AS BEGIN RETURN LPAD(CAST(v AS INTEGER), 2, '0'); END^
SET TERM ;^
CREATE TABLE same (id INTEGER NOT NULL,
  si SMALLINT, n41 NUMERIC(4,1), n42 NUMERIC(4,2), n43 NUMERIC(4,3), n44 NUMERIC(4,4),
  i INTEGER, n91 NUMERIC(9,1), n92 NUMERIC(9,2), n95 NUMERIC(9,5), n99 NUMERIC(9,9),
  bi BIGINT, n181 NUMERIC(18,1), n182 NUMERIC(18,2), n184 NUMERIC(18,4), n186 NUMERIC(18,6),
  n1810 NUMERIC(18,10), n1812 DECIMAL(18,12), n1815 NUMERIC(18,15), n1818 NUMERIC(18,18),
  fl FLOAT, dp DOUBLE PRECISION, dt DATE, tm TIME, ts TIMESTAMP,
  c10 CHAR(10), v20 VARCHAR(20), bt BLOB SUB_TYPE TEXT, bo BOOLEAN);
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS
DECLARE i INTEGER = 1;
DECLARE k INTEGER;
DECLARE s16 BIGINT; DECLARE s32 BIGINT; DECLARE s64 BIGINT;
DECLARE d DATE; DECLARE t VARCHAR(13);
BEGIN
  WHILE (i <= $rows) DO BEGIN
    k = MOD(i, 41);
    -- 0: least values, 1: greatest, 2: NULLs, 3: zeros; else random, each
    -- integer cut to a random number of bits so that short values come too.
    s16 = CASE k WHEN 0 THEN -32768 WHEN 1 THEN 32767 WHEN 3 THEN 0
                 ELSE rnd(16) / POWER(2, FLOOR(RAND() * 16)) END;
    s32 = CASE k WHEN 0 THEN -2147483648 WHEN 1 THEN 2147483647 WHEN 3 THEN 0
                 ELSE rnd(32) / CAST(POWER(2, FLOOR(RAND() * 32)) AS BIGINT) END;
    s64 = CASE k WHEN 0 THEN -9223372036854775808 WHEN 1 THEN 9223372036854775807 WHEN 3 THEN 0
                 ELSE rnd(64) / CAST(POWER(2, FLOOR(RAND() * 62)) AS BIGINT) END;
    d = CASE k WHEN 0 THEN DATE '0001-01-01' WHEN 1 THEN DATE '9999-12-31'
               ELSE DATEADD(CAST(FLOOR(RAND() * 3652059) AS INTEGER) DAY TO DATE '0001-01-01') END;
    t = CASE k WHEN 0 THEN '00:00:00.0000' WHEN 1 THEN '23:59:59.9999'
               ELSE two(FLOOR(RAND() * 24)) || ':' || two(FLOOR(RAND() * 60)) || ':' || two(FLOOR(RAND() * 60))
                    || '.' || LPAD(CAST(FLOOR(RAND() * 10000) AS INTEGER), 4, '0') END;
    IF (k = 2) THEN
      INSERT INTO same (id) VALUES (:i);
    ELSE
      INSERT INTO same VALUES (:i,
        :s16, scaled(:s16, 1), scaled(:s16, 2), scaled(:s16, 3), scaled(:s16, 4),
        :s32, scaled(:s32, 1), scaled(:s32, 2), scaled(:s32, 5), scaled(:s32, 9),
        :s64, scaled(:s64, 1), scaled(:s64, 2), scaled(:s64, 4), scaled(:s64, 6),
        scaled(:s64, 10), scaled(:s64, 12), scaled(:s64, 15), scaled(:s64, 18),
        (RAND() - 0.5) * POWER(10, FLOOR(RAND() * 30) - 15),
        (RAND() - 0.5) * POWER(10, FLOOR(RAND() * 40) - 20),
        :d, CAST(:t AS TIME), :d + CAST(:t AS TIME),
        'c' || :i, 'Valor ' || :i, RPAD('Nota ' || :i, MOD(:i, 300), 'x'), RAND() < 0.5);
    i = i + 1;
  END
END^
SET TERM ;^
COMMIT;
SQL

status=0
for who in baseline current; do
    bin=$pelorix
    [ "$who" = baseline ] && bin=$baseline
    mkdir -p "$work/$who"
    printf '%s\n' "$PELORIX_FIREBIRD_PASSWORD" | PELORIX_PASSWORD="$PELORIX_FIREBIRD_PASSWORD" \
        "$bin" -C "$work/$who" -q profile set --kind FIREBIRD --host "$host" --database "$path" \
        --user "$PELORIX_FIREBIRD_USER" --charset ISO8859_1 --password-stdin >/dev/null 2>&1 || true
    PELORIX_PASSWORD="$PELORIX_FIREBIRD_PASSWORD" "$bin" -C "$work/$who" -q export same >/dev/null 2>&1 || {
        echo "$who: the export failed" >&2
        status=1
    }
done
for f in "$work"/baseline/dbf/*; do
    name=$(basename "$f")
    if cmp "$f" "$work/current/dbf/$name"; then
        echo "same bytes: $name ($(wc -c <"$f") bytes)"
    else
        status=1
    fi
done
[ -n "$(ls "$work/baseline/dbf" 2>/dev/null)" ] || { echo "nothing was exported" >&2; status=1; }
# What each export reported (counts of asterisks, logicals...), without the
# time of day that starts each line.
for who in baseline current; do
    cut -c20- "$work/$who/sqlerror.log" >"$work/$who.log" 2>/dev/null || true
done
if cmp -s "$work/baseline.log" "$work/current.log"; then
    echo "same report: sqlerror.log ($(wc -l <"$work/current.log") lines)"
else
    echo "the reports differ:" >&2
    diff "$work/baseline.log" "$work/current.log" >&2 || true
    status=1
fi
echo "rows $rows"
exit $status
