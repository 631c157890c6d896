#!/bin/sh
# Byte identity of two pelorix builds' MariaDB exports, in one run: a table
# with a column of every MariaDB type (every integer type signed and
# unsigned, TINYINT(1), BIT(1), BIT(8) and BIT(64) up to its greatest
# value, DECIMAL of several scales, FLOAT, DOUBLE, dates, times and
# timestamps with fractions, every text and binary type, ENUM, SET, JSON,
# YEAR, a geometry) is filled with random values, each column's least and
# greatest value, zeros, NULL rows and text outside code page 1252; both
# builds export it with the default code page and with --code-page 850, and
# their files and reports are compared. Exits 1 when anything differs.
#
#   BASELINE=path/to/old/pelorix bench/mysql_export_same_bytes.sh [BUILD_DIR] [ROWS]
#
# Uses the MariaDB of BENCH_ROOT/BENCH_PORT, started when it does not run
# and then stopped again. KEEP=1 leaves both builds' files for a look.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/compare_exports.sh"
build=${1:-$here/build}
rows=${2:-20002}
pelorix=$build/pelorix
baseline=${BASELINE:?set BASELINE to the pelorix binary to compare with}
[ -x "$pelorix" ] || { echo "build $pelorix first" >&2; exit 1; }
[ -x "$baseline" ] || { echo "$baseline is not a program" >&2; exit 1; }

export DBTEST_ROOT=${BENCH_ROOT:-/tmp/pelorix-bench-same} PELORIX_MYSQL_PORT=${BENCH_PORT:-53327}
export PELORIX_SERVERS=mysql
same_bytes_start pelorix-same
DB=dbfxt_same
my() { mariadb --no-defaults --default-character-set=utf8mb4 -h "$PELORIX_MYSQL_HOST" -P "$PELORIX_MYSQL_PORT" -u "$PELORIX_MYSQL_USER" -p"$PELORIX_MYSQL_PASSWORD" "$@"; }

# Row kinds by id % 23: 0 NULLs, 1 least values, 2 greatest, 3 zeros and
# empty texts; else random values (RAND seeded, so every run has the same).
my -e "DROP DATABASE IF EXISTS $DB; CREATE DATABASE $DB CHARACTER SET utf8mb4;"
my "$DB" <<SQL
CREATE TABLE same (id INT NOT NULL PRIMARY KEY,
  ti TINYINT, tu TINYINT UNSIGNED, t1 TINYINT(1), si SMALLINT, su SMALLINT UNSIGNED,
  mi MEDIUMINT, mu MEDIUMINT UNSIGNED, i INT, iu INT UNSIGNED, i4 INT(4), bi BIGINT, bu BIGINT UNSIGNED,
  b1 BIT(1), b8 BIT(8), b64 BIT(64),
  d52 DECIMAL(5,2), d102 DECIMAL(10,2), d180 DECIMAL(18,0), d3010 DECIMAL(30,10), d654 DECIMAL(65,4),
  du DECIMAL(12,3) UNSIGNED, fl FLOAT, f72 FLOAT(7,2), db DOUBLE, d103 DOUBLE(10,3),
  dt DATE, dtm DATETIME, dtm6 DATETIME(6), ts TIMESTAMP NULL, tm TIME, tm3 TIME(3), yr YEAR,
  c10 CHAR(10), c1 CHAR(1), v40 VARCHAR(40), v300 VARCHAR(300), tt TINYTEXT, tx TEXT, mt MEDIUMTEXT,
  lt LONGTEXT, bl BLOB, vb VARBINARY(16), bn BINARY(4), en ENUM('a','bb','ccc'), st SET('x','yy','zzz'),
  js JSON, g POINT);
INSERT INTO same (id) SELECT seq FROM seq_1_to_$rows WHERE seq % 23 = 0;
INSERT INTO same SELECT seq, -128, 0, -128, -32768, 0, -8388608, 0, -2147483648, 0, -2147483648,
  -9223372036854775808, 0, b'0', b'0', 0, -999.99, -99999999.99, -999999999999999999,
  -99999999999999999999.9999999999, -9999999999999999999999999999999999999999999999999999999999999.9999,
  0, -3.40282e38, -99999.99, -1.7976931348623157e308, -9999999.999,
  '1000-01-01', '1000-01-01 00:00:00', '1000-01-01 00:00:00.000000', '1970-01-01 00:00:01',
  '-838:59:59', '-838:59:59.000', 1901, '', '', '', '', '', '', '', '', '', '', '', 'a', '', '[]',
  ST_GeomFromText('POINT(-180 -90)')
  FROM seq_1_to_$rows WHERE seq % 23 = 1;
INSERT INTO same SELECT seq, 127, 255, 127, 32767, 65535, 8388607, 16777215, 2147483647, 4294967295,
  2147483647, 9223372036854775807, 18446744073709551615, b'1', b'11111111',
  b'1111111111111111111111111111111111111111111111111111111111111111', 999.99, 99999999.99,
  999999999999999999, 99999999999999999999.9999999999,
  9999999999999999999999999999999999999999999999999999999999999.9999, 999999999.999, 3.40282e38,
  99999.99, 1.7976931348623157e308, 9999999.999, '9999-12-31', '9999-12-31 23:59:59',
  '9999-12-31 23:59:59.999999', '2038-01-19 03:14:07', '838:59:59', '838:59:59.000', 2155,
  REPEAT('z', 10), 'z', REPEAT('ç', 40), REPEAT('Ж', 300), REPEAT('y', 255), REPEAT('Ação ', 2000),
  REPEAT('m', 70000), REPEAT('€', 1000), REPEAT(X'FF00', 100), X'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF',
  X'FFFFFFFF', 'ccc', 'x,yy,zzz', '{"a": [1, 2, {"b": null}]}', ST_GeomFromText('POINT(180 90)')
  FROM seq_1_to_$rows WHERE seq % 23 = 2;
INSERT INTO same SELECT seq, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, b'0', b'0', 0, 0, 0, 0, 0, 0, 0, 0, 0,
  0, 0, '2000-02-29', '2000-02-29 00:00:00', '2000-02-29 00:00:00', '2000-02-29 00:00:00', '00:00:00',
  '00:00:00', 2000, '', '', '', '', '', '', '', '', '', '', '', 'bb', '', '{}', ST_GeomFromText('POINT(0 0)')
  FROM seq_1_to_$rows WHERE seq % 23 = 3;
INSERT INTO same SELECT seq,
  FLOOR(RAND(seq) * 256) - 128, FLOOR(RAND(seq + 1) * 256), FLOOR(RAND(seq + 2) * 4) - 1,
  FLOOR(RAND(seq + 3) * 65536) - 32768, FLOOR(RAND(seq + 4) * 65536),
  FLOOR(RAND(seq + 5) * 16777216) - 8388608, FLOOR(RAND(seq + 6) * 16777216),
  FLOOR(RAND(seq + 7) * 4294967296) - 2147483648, FLOOR(RAND(seq + 8) * 4294967296),
  FLOOR((RAND(seq + 9) - 0.5) * POW(10, FLOOR(RAND(seq + 10) * 9))),
  CAST(FLOOR((RAND(seq + 11) - 0.5) * POW(10, FLOOR(RAND(seq + 12) * 19))) AS SIGNED),
  CAST(FLOOR(RAND(seq + 13) * POW(10, FLOOR(RAND(seq + 14) * 20))) AS UNSIGNED),
  seq % 2, seq % 256, CAST(FLOOR(RAND(seq + 15) * POW(2, FLOOR(RAND(seq + 16) * 64))) AS UNSIGNED),
  ROUND((RAND(seq + 17) - 0.5) * 1999.98, 2), ROUND((RAND(seq + 18) - 0.5) * POW(10, FLOOR(RAND(seq + 19) * 9)), 2),
  FLOOR((RAND(seq + 20) - 0.5) * POW(10, FLOOR(RAND(seq + 21) * 19))),
  (RAND(seq + 22) - 0.5) * POW(10, FLOOR(RAND(seq + 23) * 21)),
  (RAND(seq + 24) - 0.5) * POW(10, FLOOR(RAND(seq + 25) * 40)),
  RAND(seq + 26) * POW(10, FLOOR(RAND(seq + 27) * 10)),
  (RAND(seq + 28) - 0.5) * POW(10, FLOOR(RAND(seq + 29) * 30) - 15),
  (RAND(seq + 30) - 0.5) * 199999.98,
  (RAND(seq + 31) - 0.5) * POW(10, FLOOR(RAND(seq + 32) * 40) - 20),
  (RAND(seq + 33) - 0.5) * POW(10, FLOOR(RAND(seq + 34) * 8)),
  DATE('1000-01-01') + INTERVAL FLOOR(RAND(seq + 35) * 3287181) DAY,
  TIMESTAMP('1000-01-01') + INTERVAL FLOOR(RAND(seq + 36) * 284012438400) SECOND,
  TIMESTAMP('1000-01-01') + INTERVAL FLOOR(RAND(seq + 37) * 284012438400) SECOND
    + INTERVAL FLOOR(RAND(seq + 38) * 1000000) MICROSECOND,
  FROM_UNIXTIME(1 + FLOOR(RAND(seq + 39) * 2147483646)),
  SEC_TO_TIME(FLOOR((RAND(seq + 40) - 0.5) * 6038398)),
  SEC_TO_TIME(FLOOR((RAND(seq + 41) - 0.5) * 6038398) + FLOOR(RAND(seq + 42) * 1000) / 1000),
  1901 + FLOOR(RAND(seq + 43) * 255),
  LEFT(CONCAT('c', seq, ' ã'), 10), CHAR(65 + seq % 26),
  CONCAT('Ação São Paulo ñ ¿ € ', seq), RPAD(CONCAT('Жук łódź ', seq, ' '), seq % 301, 'é'),
  CONCAT('tiny ', seq), RPAD(CONCAT('Texto ', seq, ' '), seq % 3000, 'ç'),
  IF(seq % 5 = 0, '', RPAD('m', seq % 500, 'x')), CONCAT('line1\r\nline2 ', seq, ' ‰'),
  UNHEX(SHA2(seq, 256)), UNHEX(LEFT(SHA2(seq, 256), 2 * (seq % 17))), UNHEX(LEFT(MD5(seq), 8)),
  ELT(1 + seq % 3, 'a', 'bb', 'ccc'), ELT(1 + seq % 4, '', 'x', 'x,yy', 'yy,zzz'),
  JSON_OBJECT('id', seq, 'txt', 'ação'), ST_GeomFromText(CONCAT('POINT(', seq % 180, ' ', seq % 90, ')'))
  FROM seq_1_to_$rows WHERE seq % 23 > 3;
SQL

status=0
for who in baseline current; do
    bin=$pelorix
    [ "$who" = baseline ] && bin=$baseline
    for page in default 850; do
        dir=$work/$who-$page
        mkdir -p "$dir"
        printf '%s\n' "$PELORIX_MYSQL_PASSWORD" | PELORIX_PASSWORD="$PELORIX_MYSQL_PASSWORD" \
            "$bin" -C "$dir" -q profile set --kind MYSQL --host "$PELORIX_MYSQL_HOST" --port "$PELORIX_MYSQL_PORT" \
            --database "$DB" --user "$PELORIX_MYSQL_USER" --password-stdin >/dev/null 2>&1 || true
        option=
        [ "$page" = default ] || option="--code-page $page"
        # shellcheck disable=SC2086
        PELORIX_PASSWORD="$PELORIX_MYSQL_PASSWORD" "$bin" -C "$dir" -q export $option same \
            >"$dir/out.txt" 2>&1 || echo "$who $page: the export said (exit $?): $(head -c 300 "$dir/out.txt")" >&2
        cut -c20- "$dir/sqlerror.log" >"$dir.log" 2>/dev/null || true
    done
done
compare_exports "$work" default 850 || status=1
echo "rows $rows"
exit $status
