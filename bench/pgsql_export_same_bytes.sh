#!/bin/sh
# Byte identity of two pelorix builds' PostgreSQL exports, in one run: a
# wide table of many types (integers, numeric of several scales with NaN
# and the infinities, floats, text, varchar, char, bytea, dates with BC and
# infinite ones, times, timestamps with and without zone, intervals,
# booleans, uuid, json, inet, arrays, a type without a mapping) filled with
# random values, each column's extremes, NULL rows, and texts holding
# backslashes, tabs, newlines, carriage returns and characters beyond ASCII
# (Latin, Cyrillic, and some no code page has); and the 1,000,000-row bench
# table of bench/pgsql_export_vs_peers.sh. Both builds export both tables,
# and the wide one's rows again through a query of the user's (streamed, not
# read by COPY), with code page 1252 and 1251; their files and reports are
# compared.
# Exits 1 when anything differs.
#
#   BASELINE=path/to/old/pelorix bench/pgsql_export_same_bytes.sh [BUILD_DIR] [ROWS] [BENCH_ROWS]
#
# Uses the PostgreSQL of BENCH_ROOT/BENCH_PORT, started when it does not run
# and then stopped again. KEEP=1 leaves both builds' files for a look.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/compare_exports.sh"
build=${1:-$here/build}
rows=${2:-20002}
benchrows=${3:-1000000}
pelorix=$build/pelorix
baseline=${BASELINE:?set BASELINE to the pelorix binary to compare with}
[ -x "$pelorix" ] || { echo "build $pelorix first" >&2; exit 1; }
[ -x "$baseline" ] || { echo "$baseline is not a program" >&2; exit 1; }

export DBTEST_ROOT=${BENCH_ROOT:-/tmp/pelorix-bench-pgsame} PELORIX_PGSQL_PORT=${BENCH_PORT:-55447}
export PELORIX_SERVERS=pgsql
same_bytes_start pelorix-pgsame
DB=dbfxt_pgsame
export PGPASSWORD="$PELORIX_PGSQL_PASSWORD" PGHOST="$PELORIX_PGSQL_HOST" PGPORT="$PELORIX_PGSQL_PORT" \
    PGUSER="$PELORIX_PGSQL_USER"
pg() { psql -X -q -v ON_ERROR_STOP=1 "$@"; }

pg -d postgres -c "DROP DATABASE IF EXISTS $DB" -c "CREATE DATABASE $DB ENCODING 'UTF8' TEMPLATE template0"
# Row kinds by id % 19: 0 NULLs, 1 least values, 2 greatest, 3 zeros and
# empty texts, 4 texts of escapes and characters beyond every page; else
# random values (setseed, so every run has the same).
pg -d "$DB" <<SQL
CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy');
CREATE TABLE same (id int PRIMARY KEY, i2 smallint, i4 int, i8 bigint, n52 numeric(5,2), n102 numeric(10,2),
  n180 numeric(18,0), n3010 numeric(30,10), nfree numeric, nneg numeric(6,-2), f4 real, f8 double precision,
  b boolean, c1 "char", ch10 char(10), v40 varchar(40), v300 varchar(300), vfree varchar, tx text, nm name,
  ba bytea, d date, t time, t3 time(3), ttz timetz, ts timestamp, ts0 timestamp(0), tstz timestamptz,
  iv interval, u uuid, js json, jb jsonb, ip inet, cn cidr, mac macaddr, bits bit(8), vbits varbit,
  arr int[], tarr text[], mo mood, pt point, oi oid);
INSERT INTO same (id) SELECT s FROM generate_series(1, $rows) s WHERE s % 19 = 0;
INSERT INTO same SELECT s, -32768, -2147483648, -9223372036854775808, -999.99, -99999999.99,
  -999999999999999999, -99999999999999999999.9999999999, 'NaN', -99999900, '-Infinity', -1.7976931348623157e308,
  false, '', '', '', '', '', '', '', '', '4713-01-01 BC', '00:00:00', '00:00:00', '00:00:00+15:59',
  '4713-01-01 00:00:00 BC', '4713-01-01 00:00:00 BC', '-infinity', '-178000000 years', '00000000-0000-0000-0000-000000000000',
  'null', '[]', '0.0.0.0', '0.0.0.0/0', '00:00:00:00:00:00', B'00000000', B'', '{}', '{}', 'sad', '(-1e300,-1e-300)', 0
  FROM generate_series(1, $rows) s WHERE s % 19 = 1;
INSERT INTO same SELECT s, 32767, 2147483647, 9223372036854775807, 999.99, 99999999.99,
  999999999999999999, 99999999999999999999.9999999999, 'Infinity', 99999900, 'Infinity', 1.7976931348623157e308,
  true, 'z', repeat('z', 10), repeat('ç', 40), repeat('Ж', 300), repeat('€', 500), repeat('Ação ', 2000),
  repeat('n', 63), decode(repeat('ff00', 100), 'hex'), '5874897-12-31', '24:00:00', '23:59:59.999', '23:59:59-15:59',
  '294276-12-31 23:59:59.999999', '294276-12-31 23:59:59', 'infinity', '178000000 years', 'ffffffff-ffff-ffff-ffff-ffffffffffff',
  '{"a": [1, 2, {"b": null}]}', '{"k": "vé"}', 'ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff', '::/0', 'ff:ff:ff:ff:ff:ff',
  B'11111111', B'1010101010', '{2147483647,-1}', '{"a\\\\b","c\"d",NULL}', 'happy', '(1e300,1e-300)', 4294967295
  FROM generate_series(1, $rows) s WHERE s % 19 = 2;
INSERT INTO same SELECT s, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, '0', '', '', '', '', '', '', '\\x', '2000-02-29',
  '00:00:00', '00:00:00', '00:00:00+00', '2000-02-29 00:00:00', '2000-02-29 00:00:00', '2000-02-29 00:00:00+00', '0',
  '12345678-1234-1234-1234-123456789abc', '{}', '{}', '127.0.0.1', '10.0.0.0/8', '08:00:2b:01:02:03', B'00000001',
  B'0', '{0}', '{""}', 'ok', '(0,0)', 1
  FROM generate_series(1, $rows) s WHERE s % 19 = 3;
INSERT INTO same SELECT s, 1, 1, 1, 1, 1, 1, 1, 1, 100, 1, 1, true, E'\\\\', E'a\\tb\\\\', E'\\\\N', E'tab\\there\\nnew\\rret',
  E'\\\\\\\\ back \\\\N \\b \\f \\v end\\\\' || chr(11), E'line1\\r\\nline2\\n\\\\x41 \\\\101 Ж ☃ 😀 ñ', E'a\\\\b',
  decode('5c095c0a5c4e095c00ff', 'hex'), '1999-12-31', '12:34:56.789', '12:34:56.7891', '12:34:56.78+05:30',
  '1999-12-31 23:59:59.5', '1999-12-31 23:59:59', '1999-12-31 23:59:59.123456+00', '1 day 02:03:04.5',
  'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', E'{"t": "a\\\\tb\\\\n\\\\\\\\"}', E'{"t": "\\\\u00e9\\\\t"}', '::1', '::1/128',
  '01:02:03:04:05:06', B'10000000', B'1', '{1,NULL,3}', E'{"\\\\t","\\\\\\\\",NULL,"Ж"}', 'ok', '(1.5,-2.5)', 42
  FROM generate_series(1, $rows) s WHERE s % 19 = 4;
SELECT setseed(0.19) \g /dev/null
INSERT INTO same SELECT s,
  floor(random() * 65536 - 32768), floor(random() * 4294967296 - 2147483648),
  floor((random() - 0.5) * 10 ^ floor(random() * 18))::bigint,
  round(((random() - 0.5) * 1999.98)::numeric, 2), round(((random() - 0.5) * 10 ^ floor(random() * 8))::numeric, 2),
  floor((random() - 0.5) * 10 ^ floor(random() * 18))::numeric,
  round(((random() - 0.5) * 10 ^ floor(random() * 20))::numeric, 10),
  ((random() - 0.5) * 10 ^ (floor(random() * 40) - 20))::numeric,
  round(((random() - 0.5) * 10 ^ floor(random() * 8))::numeric, -2),
  ((random() - 0.5) * 10 ^ (floor(random() * 20) - 10))::real, (random() - 0.5) * 10 ^ (floor(random() * 60) - 30),
  random() < 0.5, chr(32 + s % 95)::"char", left('c' || s || ' ã', 10),
  'Ação São Paulo ñ ¿ € ' || s, rpad('Жук łódź ' || s || ' ', s % 301, 'é'),
  CASE WHEN s % 7 = 0 THEN E'tab\\tin\\\\side' ELSE 'Привет ' || s END,
  rpad('Texto ' || s || ' ', s % 3000, 'ç') || CASE WHEN s % 5 = 0 THEN E'\\n\\\\' ELSE '' END,
  'nm' || s, decode(md5(s::text), 'hex'),
  date '1900-01-01' + floor(random() * 73000)::int, time '00:00' + random() * interval '24 hours',
  (time '00:00' + random() * interval '24 hours')::time(3), (time '00:00' + random() * interval '24 hours')::timetz,
  timestamp '1900-01-01' + random() * interval '200 years', (timestamp '1900-01-01' + random() * interval '200 years')::timestamp(0),
  timestamptz '1900-01-01 00:00+00' + random() * interval '200 years', random() * interval '1000 days',
  md5(s::text)::uuid, json_build_object('id', s, 'txt', 'ação'), jsonb_build_object('id', s, 'w', E'a\\tb'),
  ('10.' || s % 256 || '.' || s % 7 || '.1')::inet, ('10.' || s % 256 || '.0.0/16')::cidr,
  ('08:00:2b:' || lpad(to_hex(s % 256), 2, '0') || ':02:03')::macaddr, (s % 256)::bit(8), (s % 1024)::bit(10)::varbit,
  ARRAY[s, -s], ARRAY['x' || s, E'y\\\\z'], (ARRAY['sad', 'ok', 'happy'])[1 + s % 3]::mood,
  point(random(), random()), s
  FROM generate_series(1, $rows) s WHERE s % 19 > 4;
CREATE TABLE bench (id int PRIMARY KEY, name varchar(40), qty int, price numeric(12,2),
                    born date, active boolean, note text);
INSERT INTO bench
SELECT s, 'Cliente numero ' || s, s % 1000, (s::bigint * 7919 % 2000000 - 500000) / 100.0,
       date '1950-01-01' + s % 25000, s % 2 = 1, rpad('Observacao do cliente ' || s || ': ', 100, 'x')
FROM generate_series(1, $benchrows) s;
VACUUM ANALYZE same;
VACUUM ANALYZE bench;
SQL

status=0
for who in baseline current; do
    bin=$pelorix
    [ "$who" = baseline ] && bin=$baseline
    for page in 1252 1251; do
        dir=$work/$who-$page
        mkdir -p "$dir"
        printf '%s\n' "$PGPASSWORD" | PELORIX_PASSWORD="$PGPASSWORD" \
            "$bin" -C "$dir" -q profile set --kind POSTGRESQL --host "$PGHOST" --port "$PGPORT" \
            --database "$DB" --user "$PGUSER" --password-stdin >/dev/null 2>&1 || true
        PELORIX_PASSWORD="$PGPASSWORD" "$bin" -C "$dir" -q export --code-page "$page" same bench \
            >"$dir/out.txt" 2>&1 || echo "$who $page: the export said (exit $?): $(head -c 300 "$dir/out.txt")" >&2
        # A user's own query runs as given and is streamed, not read by COPY.
        PELORIX_PASSWORD="$PGPASSWORD" "$bin" -C "$dir" -q export --code-page "$page" --query "select * from same" \
            --as query >>"$dir/out.txt" 2>&1 || echo "$who $page: the query's export said (exit $?)" >&2
        cut -c20- "$dir/sqlerror.log" >"$dir.log" 2>/dev/null || true
    done
done
compare_exports "$work" 1252 1251 || status=1
echo "rows $rows, bench rows $benchrows"
exit $status
