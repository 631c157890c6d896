#!/bin/sh
# Private database servers for the tests and the demo, on loopback ports, in a
# scratch directory. Nothing of the system-wide server installations is used:
# every server runs with its own data directory, socket and configuration.
#
#   scripts/servers.sh up     start the servers (a running one is kept)
#   scripts/servers.sh down   stop them and wait until the processes are gone
#   scripts/servers.sh env    print the "export NAME=value" lines the tests read
#   scripts/servers.sh status exit 0 when every server answers
#
# Settings (environment):
#   DBTEST_ROOT        scratch directory       [/tmp/pelorix-servers]
#   PELORIX_SERVERS    servers to handle       [mysql]
#   PELORIX_MYSQL_PORT MariaDB port on 127.0.0.1 [53306]
#
# Only MariaDB is handled so far; PostgreSQL and Firebird will be added as
# further names in PELORIX_SERVERS with functions of the same shape.
set -eu

ROOT=${DBTEST_ROOT:-/tmp/pelorix-servers}
SERVERS=${PELORIX_SERVERS:-mysql}
MY_PORT=${PELORIX_MYSQL_PORT:-53306}
MY_DIR=$ROOT/my
START_TIMEOUT=${PELORIX_SERVER_START_TIMEOUT:-60}   # seconds
STOP_TIMEOUT=${PELORIX_SERVER_STOP_TIMEOUT:-60}     # seconds

# Test accounts (loopback only, throw-away data).
DB_NAME=dbfxtest
DB_USER=dbfx
DB_PASS=dbfxpw
RO_USER=dbfxro
RO_PASS=dbfxropw

say() { printf '%s\n' "servers.sh: $*" >&2; }
die() { say "ERROR: $*"; exit 1; }

is_root() { [ "$(id -u)" -eq 0 ]; }

# Runs "$@" until it succeeds or the timeout (seconds, first argument) passes.
wait_until() {
    limit=$1; shift
    tries=$((limit * 10))
    while [ "$tries" -gt 0 ]; do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

pid_alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

# Waits until process $1 has gone (timeout $2 seconds).
wait_gone() {
    tries=$(($2 * 10))
    while pid_alive "$1"; do
        [ "$tries" -le 0 ] && return 1
        sleep 0.1
        tries=$((tries - 1))
    done
    return 0
}

prepare_root() {
    mkdir -p "$ROOT"
    # The server runs as another user and must be able to traverse it.
    chmod 755 "$ROOT"
}

# ---------------------------------------------------------------- MariaDB ---

my_osuser() { if is_root; then echo mysql; else id -un; fi; }
my_pid() { cat "$MY_DIR/mariadbd.bgpid" 2>/dev/null || true; }
my_admin() { mariadb-admin --no-defaults -S "$MY_DIR/mysqld.sock" -u"$(my_admin_user)" --connect-timeout=5 "$@"; }
my_admin_user() { if is_root; then echo root; else id -un; fi; }
my_sql() { mariadb --no-defaults -S "$MY_DIR/mysqld.sock" -u"$(my_admin_user)" --connect-timeout=5 -e "$1"; }
my_ping() { my_admin ping; }
# Ready: answers a ping. A server process that has died ends the wait at once.
my_ready() {
    if ! pid_alive "$(my_pid)"; then
        say "MariaDB process exited during start-up"
        return 0
    fi
    my_ping
}

my_accounts_sql() {
    cat <<EOF
CREATE DATABASE IF NOT EXISTS $DB_NAME CHARACTER SET utf8mb4;
CREATE USER IF NOT EXISTS '$DB_USER'@'127.0.0.1' IDENTIFIED BY '$DB_PASS';
CREATE USER IF NOT EXISTS '$DB_USER'@'localhost' IDENTIFIED BY '$DB_PASS';
CREATE USER IF NOT EXISTS '$RO_USER'@'127.0.0.1' IDENTIFIED BY '$RO_PASS';
CREATE USER IF NOT EXISTS '$RO_USER'@'localhost' IDENTIFIED BY '$RO_PASS';
GRANT ALL ON \`$DB_NAME\`.* TO '$DB_USER'@'127.0.0.1';
GRANT ALL ON \`$DB_NAME\`.* TO '$DB_USER'@'localhost';
GRANT ALL ON \`dbfxt\\_%\`.* TO '$DB_USER'@'127.0.0.1';
GRANT ALL ON \`dbfxt\\_%\`.* TO '$DB_USER'@'localhost';
GRANT SELECT ON \`$DB_NAME\`.* TO '$RO_USER'@'127.0.0.1';
GRANT SELECT ON \`$DB_NAME\`.* TO '$RO_USER'@'localhost';
GRANT SELECT ON \`dbfxt\\_%\`.* TO '$RO_USER'@'127.0.0.1';
GRANT SELECT ON \`dbfxt\\_%\`.* TO '$RO_USER'@'localhost';
-- Accounts whose passwords hold the separators of connection texts.
CREATE USER IF NOT EXISTS 'dbfxpw1'@'127.0.0.1' IDENTIFIED BY 'x;PWD=y';
CREATE USER IF NOT EXISTS 'dbfxpw2'@'127.0.0.1' IDENTIFIED BY 'a=b';
CREATE USER IF NOT EXISTS 'dbfxpw3'@'127.0.0.1' IDENTIFIED BY 'p;DTB=mysql';
CREATE USER IF NOT EXISTS 'dbfxpw4'@'127.0.0.1' IDENTIFIED BY 'b{r}a}}c\\\\e" q';
GRANT ALL ON \`dbfxt\\_%\`.* TO 'dbfxpw1'@'127.0.0.1';
GRANT ALL ON \`dbfxt\\_%\`.* TO 'dbfxpw2'@'127.0.0.1';
GRANT ALL ON \`dbfxt\\_%\`.* TO 'dbfxpw3'@'127.0.0.1';
GRANT ALL ON \`dbfxt\\_%\`.* TO 'dbfxpw4'@'127.0.0.1';
EOF
}

my_up() {
    command -v mariadbd >/dev/null 2>&1 || [ -x /usr/sbin/mariadbd ] || die "mariadbd not installed (run scripts/setup.sh)"
    if pid_alive "$(my_pid)" && my_ping >/dev/null 2>&1; then
        say "MariaDB already running on 127.0.0.1:$MY_PORT"
        my_sql "$(my_accounts_sql)" || die "MariaDB: could not create the test accounts"
        return 0
    fi
    my_down_quiet
    rm -rf "$MY_DIR"
    mkdir -p "$MY_DIR/data"
    is_root && chown -R mysql:mysql "$MY_DIR"
    if ! mariadb-install-db --no-defaults --user="$(my_osuser)" --datadir="$MY_DIR/data" \
            --auth-root-authentication-method=socket --skip-test-db >"$MY_DIR/install.log" 2>&1; then
        tail -n 20 "$MY_DIR/install.log" >&2 || true
        die "MariaDB: mariadb-install-db failed (log: $MY_DIR/install.log)"
    fi
    # Started as root the server drops to user mysql and keeps its PID.
    /usr/sbin/mariadbd --no-defaults --user="$(my_osuser)" --datadir="$MY_DIR/data" \
        --port="$MY_PORT" --bind-address=127.0.0.1 --socket="$MY_DIR/mysqld.sock" \
        --pid-file="$MY_DIR/mysqld.pid" --log-error="$MY_DIR/error.log" --skip-name-resolve \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
        --innodb-flush-log-at-trx-commit=0 </dev/null >/dev/null 2>&1 &
    echo $! >"$MY_DIR/mariadbd.bgpid"
    if ! wait_until "$START_TIMEOUT" my_ready || ! my_ping >/dev/null 2>&1; then
        tail -n 30 "$MY_DIR/error.log" >&2 2>/dev/null || true
        my_down_quiet
        die "MariaDB did not start (no answer, or the process ended, within ${START_TIMEOUT}s) on 127.0.0.1:$MY_PORT (log: $MY_DIR/error.log)"
    fi
    my_sql "$(my_accounts_sql)" || die "MariaDB: could not create the test accounts"
    mariadb --no-defaults -h 127.0.0.1 -P "$MY_PORT" -u "$DB_USER" -p"$DB_PASS" --connect-timeout=5 \
        "$DB_NAME" -e 'select 1' >/dev/null || die "MariaDB: test login over TCP failed"
    say "MariaDB up on 127.0.0.1:$MY_PORT (data $MY_DIR/data)"
}

my_down_quiet() {
    pid=$(my_pid)
    if pid_alive "$pid"; then
        my_admin shutdown >/dev/null 2>&1 || kill -TERM "$pid" 2>/dev/null || true
        if ! wait_gone "$pid" "$STOP_TIMEOUT"; then
            kill -TERM "$pid" 2>/dev/null || true
            wait_gone "$pid" 10 || kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    rm -f "$MY_DIR/mariadbd.bgpid"
}

my_down() {
    if pid_alive "$(my_pid)"; then
        my_down_quiet
        say "MariaDB stopped"
    fi
}

my_env() {
    cat <<EOF
export PELORIX_MYSQL_HOST=127.0.0.1
export PELORIX_MYSQL_PORT=$MY_PORT
export PELORIX_MYSQL_USER=$DB_USER
export PELORIX_MYSQL_PASSWORD=$DB_PASS
export PELORIX_MYSQL_DATABASE=$DB_NAME
export PELORIX_MYSQL_RO_USER=$RO_USER
export PELORIX_MYSQL_RO_PASSWORD=$RO_PASS
export PELORIX_MYSQL_SOCKET=$MY_DIR/mysqld.sock
EOF
}

my_status() { pid_alive "$(my_pid)" && my_ping >/dev/null 2>&1; }

# ------------------------------------------------------------------ main ---

each() {
    action=$1
    for s in $SERVERS; do
        case $s in
            mysql|mariadb) "my_$action" ;;
            *) die "unknown server '$s' in PELORIX_SERVERS" ;;
        esac
    done
}

case ${1:-} in
    up)     prepare_root; each up ;;
    down)   each down ;;
    env)    each env ;;
    status) each status ;;
    *)      echo "usage: $0 up|down|env|status" >&2; exit 2 ;;
esac
