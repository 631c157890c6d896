#!/bin/sh
# The main job on a default that works out of the box: installs and builds
# what is missing, starts a disposable MariaDB on 127.0.0.1 with a small
# sample database, saves a profile for it, exports every table into
# demo/dbf, shows one exported table, and stops the server again.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target pelorix

# A server of its own: another root and port than the tests use.
export DBTEST_ROOT="${DEMO_ROOT:-/tmp/pelorix-demo-server}"
export PELORIX_MYSQL_PORT="${DEMO_PORT:-53316}"
export PELORIX_SERVERS=mysql  # the demo needs MariaDB only
stop() { ./scripts/servers.sh down >/dev/null 2>&1 || true; }
trap stop EXIT INT TERM
./scripts/servers.sh up
eval "$(./scripts/servers.sh env)"

# The sample database, fresh on every run.
mariadb --no-defaults -h "$PELORIX_MYSQL_HOST" -P "$PELORIX_MYSQL_PORT" \
    -u "$PELORIX_MYSQL_USER" -p"$PELORIX_MYSQL_PASSWORD" -e "
    DROP DATABASE IF EXISTS dbfxt_demo; CREATE DATABASE dbfxt_demo CHARACTER SET utf8mb4;"
mariadb --no-defaults -h "$PELORIX_MYSQL_HOST" -P "$PELORIX_MYSQL_PORT" \
    -u "$PELORIX_MYSQL_USER" -p"$PELORIX_MYSQL_PASSWORD" dbfxt_demo < scripts/demo.sql

mkdir -p demo
pelorix=./build/pelorix
# The demo machine may have no credential store: the password comes from
# the environment for this run.
export PELORIX_PASSWORD="$PELORIX_MYSQL_PASSWORD"
printf '%s\n' "$PELORIX_PASSWORD" | $pelorix -C demo profile set --kind MYSQL \
    --host "$PELORIX_MYSQL_HOST" --port "$PELORIX_MYSQL_PORT" --database dbfxt_demo \
    --user "$PELORIX_MYSQL_USER" --password-stdin || true
$pelorix -C demo profile
$pelorix -C demo tables
status=0
$pelorix -C demo export --all || status=$?
echo
echo "== demo/dbf =="
ls -l demo/dbf
echo
echo "== pelorix view demo/dbf/clientes.dbf =="
$pelorix -C demo view 'dbf\clientes.dbf'
exit "$status"
