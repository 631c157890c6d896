#!/bin/sh
# A real Firebird export under UndefinedBehaviorSanitizer: builds only the
# pelorix program with -fsanitize=undefined (every report fatal) into its own
# build directory, makes a Firebird database whose table holds empty and NULL
# texts, numbers, dates, a timestamp, a logical and blobs, exports it with
# `pelorix export` and checks the table written. A sanitizer report aborts
# the export and fails the script, as does any difference in the table.
#
# The export needs the test servers (run inside scripts/with-servers.sh,
# which sets PELORIX_FIREBIRD_HOST, _PORT, _USER, _PASSWORD and _DIR).
#
#   scripts/ubsan_export.sh           builds (when needed) and runs the export
#   scripts/ubsan_export.sh --build   only builds, without the servers
#
# Settings (environment):
#   PELORIX_UBSAN_BUILD   build directory [build-ubsan]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

case ${1:-} in
    "") buildOnly=false ;;
    --build) buildOnly=true ;;
    *) echo "usage: $0 [--build]" >&2; exit 2 ;;
esac
BUILD=${PELORIX_UBSAN_BUILD:-build-ubsan}
case $BUILD in /*) ;; *) BUILD="$here/$BUILD" ;; esac

# Optimised lightly and without debug information: the reports name file and
# line without it, and the build stays cheap.
FLAGS="-O1 -fsanitize=undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=
if command -v ccache >/dev/null 2>&1; then launcher=ccache; fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=None -DPELORIX_GUI=OFF \
    -DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" \
    -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" >/dev/null
cmake --build "$BUILD" --target pelorix
if [ "$buildOnly" = true ]; then exit 0; fi
: "${PELORIX_FIREBIRD_HOST:?run inside scripts/with-servers.sh}"

work=$(mktemp -d "${TMPDIR:-/tmp}/pelorix-ubsan-XXXXXX")
host="$PELORIX_FIREBIRD_HOST/$PELORIX_FIREBIRD_PORT"
db="$PELORIX_FIREBIRD_DIR/ubsan_$$.fdb"
isql() {
    timeout 60 isql-fb -q -user "$PELORIX_FIREBIRD_USER" -password "$PELORIX_FIREBIRD_PASSWORD" "$@"
}
# shellcheck disable=SC2317  # called from the EXIT trap
cleanup() {
    echo "drop database;" >"$work/drop.sql"
    isql "$host:$db" -i "$work/drop.sql" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/make.sql" <<EOF
create database '$host:$db' default character set UTF8;
create table probe (id integer, t varchar(12), c char(4), n numeric(9,2), big bigint, d double precision,
                    dt date, ts timestamp, ok boolean, memo blob sub_type text, bin blob sub_type binary);
insert into probe values (1, '', '', 0, 0, 0, '2024-02-29', '2024-02-29 13:45:07.5', false, '', '');
insert into probe values (2, null, null, null, null, null, null, null, null, null, null);
insert into probe values (3, 'texto', 'ab', -1234.56, 9007199254740993, 0.125, '1899-12-31',
                          '2000-01-01 00:00:00', true, 'um memo
de duas linhas', x'00FF41');
commit;
EOF
if ! out=$(isql -i "$work/make.sql" 2>&1) || [ -n "$out" ]; then
    echo "ubsan_export.sh: the Firebird database could not be made:" >&2
    echo "$out" >&2
    exit 1
fi

export UBSAN_OPTIONS=print_stacktrace=1
export PELORIX_PASSWORD="$PELORIX_FIREBIRD_PASSWORD"
status=0
printf '%s\n' "$PELORIX_FIREBIRD_PASSWORD" | "$BUILD/pelorix" -C "$work" profile set --kind FIREBIRD \
    --host "$host" --database "$db" --user "$PELORIX_FIREBIRD_USER" --charset UTF8 --password-stdin \
    >"$work/set.out" 2>&1 || status=$?
# 2: saved, only the credential store was not reachable (the password comes
# from PELORIX_PASSWORD here).
if [ "$status" != 0 ] && [ "$status" != 2 ]; then
    cat "$work/set.out" >&2
    echo "ubsan_export.sh: pelorix profile set failed with status $status" >&2
    exit 1
fi
if ! "$BUILD/pelorix" -C "$work" export --quiet probe >"$work/export.out" 2>&1 </dev/null; then
    cat "$work/export.out" >&2
    echo "ubsan_export.sh: the export under UndefinedBehaviorSanitizer failed" >&2
    exit 1
fi

# The table written, as the viewer's CSV output shows it (records end in
# CR LF; the memo keeps its LF; the binary blob's bytes 00 FF 41 are shown
# as \x00, the Latin-1 letter and A).
expected=$(printf '%s\r\n%s\r\n%s\r\n%s\n%s\r\n' \
    'ID,T,C,N,BIG,D,DT,TS,OK,MEMO,BIN' \
    '1,,,0.00,0,0.000,2024-02-29,2024-02-29 13:45:07.5000,F,,' \
    '2,,,0.00,0,0.000,,,F,,' \
    '3,texto,ab,-1234.56,9007199254740993,0.125,1899-12-31,2000-01-01 00:00:00.0000,T,"um memo' \
    'de duas linhas",\x00ÿA')
got=$("$BUILD/pelorix" -C "$work" view --csv 'dbf\probe.dbf' 2>&1) || true
if [ "$got" != "$expected" ]; then
    echo "ubsan_export.sh: the exported table differs; expected:" >&2
    printf '%s\n' "$expected" >&2
    echo "got:" >&2
    printf '%s\n' "$got" >&2
    exit 1
fi
echo "ubsan_export.sh: Firebird export under UndefinedBehaviorSanitizer passed" >&2
