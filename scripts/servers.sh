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
#   DBTEST_ROOT             scratch directory                [/tmp/pelorix-servers]
#   PELORIX_SERVERS         servers to handle, any of "mysql pgsql firebird"
#                                                            [mysql pgsql firebird]
#   PELORIX_MYSQL_PORT      MariaDB port on 127.0.0.1        [53306]
#   PELORIX_PGSQL_PORT      PostgreSQL 15 port on 127.0.0.1  [55432]
#   PELORIX_FIREBIRD_PORT   Firebird 3 port on 127.0.0.1     [53050]
#   PELORIX_FIREBIRD_SYSDBA_PASSWORD  SYSDBA password of the private Firebird
#                           instance                         [masterkey]
#   PELORIX_MYSQL_BUFFER_POOL  InnoDB buffer pool size of a MariaDB started
#                           now, such as 512M                [server default]
#
# Every server has the test user dbfx (password dbfxpw; DBFX on Firebird) who
# owns the test database dbfxtest, and a read-only user dbfxro (dbfxropw;
# DBFXRO on Firebird). "env" prints, per server, PELORIX_<KIND>_HOST, _PORT,
# _USER, _PASSWORD, _DATABASE, _RO_USER and _RO_PASSWORD (KIND = MYSQL, PGSQL,
# FIREBIRD), and PELORIX_MYSQL_SOCKET, PELORIX_PGSQL_SOCKET_DIR,
# PELORIX_FIREBIRD_DIR, PELORIX_FIREBIRD_SYSDBA_PASSWORD.
# PELORIX_FIREBIRD_DATABASE is the full attach text of the test database,
# "127.0.0.1/PORT:/abs/path/dbfxtest.fdb"; PELORIX_FIREBIRD_DIR is the
# directory holding it, where tests may create databases of their own.
set -eu

ROOT=${DBTEST_ROOT:-/tmp/pelorix-servers}
SERVERS=${PELORIX_SERVERS:-mysql pgsql firebird}
MY_PORT=${PELORIX_MYSQL_PORT:-53306}
MY_DIR=$ROOT/my
PG_PORT=${PELORIX_PGSQL_PORT:-55432}
PG_DIR=$ROOT/pg
PG_BIN=${PELORIX_PGSQL_BIN:-/usr/lib/postgresql/15/bin}
FB_PORT=${PELORIX_FIREBIRD_PORT:-53050}
FB_DIR=$ROOT/fb
FB_LIB=/usr/lib/x86_64-linux-gnu/firebird/3.0
FB_SYSDBA_PASS=${PELORIX_FIREBIRD_SYSDBA_PASSWORD:-masterkey}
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

# Stops process $1 after the polite request "$2 ..." (a command; a plain
# SIGTERM when it fails): waits STOP_TIMEOUT seconds, then ends it by force.
stop_pid() {
    pid=$1; shift
    pid_alive "$pid" || return 0
    "$@" >/dev/null 2>&1 || kill -TERM "$pid" 2>/dev/null || true
    if ! wait_gone "$pid" "$STOP_TIMEOUT"; then
        kill -TERM "$pid" 2>/dev/null || true
        wait_gone "$pid" 10 || kill -KILL "$pid" 2>/dev/null || true
    fi
}

# "<name> stopped" after "$3" when "$2" says the server runs.
stop_server() {
    name=$1 running=$2 stop=$3
    if "$running"; then
        "$stop"
        say "$name stopped"
    fi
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
        --innodb-flush-log-at-trx-commit=0 ${PELORIX_MYSQL_BUFFER_POOL:+--innodb-buffer-pool-size="$PELORIX_MYSQL_BUFFER_POOL"} \
        </dev/null >/dev/null 2>&1 &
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
    stop_pid "$(my_pid)" my_admin shutdown
    rm -f "$MY_DIR/mariadbd.bgpid"
}

my_alive() { pid_alive "$(my_pid)"; }
my_down() { stop_server MariaDB my_alive my_down_quiet; }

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

# ------------------------------------------------------------- PostgreSQL ---
# initdb and postgres refuse to run as root: as root they run as the user
# postgres that the package created. The socket lives beside the data (-k), so
# nothing depends on /run/postgresql and no system cluster is touched.

pg_osuser() { if is_root; then echo postgres; else id -un; fi; }
pg_as() { if is_root; then runuser -u postgres -- "$@"; else "$@"; fi; }
pg_ctl() { pg_as "$PG_BIN/pg_ctl" -D "$PG_DIR/data" "$@"; }
# Runs SQL as the superuser over the private socket (trusted, no password).
pg_sql() {
    pg_as psql -X -q -h "$PG_DIR" -p "$PG_PORT" -U postgres -d "${2:-postgres}" -v ON_ERROR_STOP=1 -c "$1"
}
pg_running() { [ -f "$PG_DIR/data/postmaster.pid" ] && pg_ctl status >/dev/null 2>&1; }
pg_ready() { "$PG_BIN/pg_isready" -q -h 127.0.0.1 -p "$PG_PORT" -t 2; }

# dbfx may create databases and roles (tests make their own of both) and end
# other sessions (a test database is dropped WITH (FORCE), also when the
# server's autovacuum is working in it).
pg_accounts() {
    pg_sql "DO \$\$ BEGIN
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '$DB_USER') THEN
    CREATE ROLE $DB_USER LOGIN PASSWORD '$DB_PASS'; END IF;
  ALTER ROLE $DB_USER CREATEDB CREATEROLE;
  GRANT pg_signal_backend TO $DB_USER;
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '$RO_USER') THEN
    CREATE ROLE $RO_USER LOGIN PASSWORD '$RO_PASS'; END IF;
END \$\$;" || return 1
    if [ "$(pg_as psql -X -tA -h "$PG_DIR" -p "$PG_PORT" -U postgres -d postgres \
            -c "SELECT 1 FROM pg_database WHERE datname = '$DB_NAME'")" != 1 ]; then
        pg_sql "CREATE DATABASE $DB_NAME OWNER $DB_USER ENCODING 'UTF8'" || return 1
    fi
    # The read-only user may read what dbfx creates, and create nothing.
    pg_sql "GRANT CONNECT ON DATABASE $DB_NAME TO $RO_USER" || return 1
    pg_sql "GRANT USAGE ON SCHEMA public TO $RO_USER;
ALTER DEFAULT PRIVILEGES FOR ROLE $DB_USER IN SCHEMA public GRANT SELECT ON TABLES TO $RO_USER;
REVOKE CREATE ON SCHEMA public FROM PUBLIC" "$DB_NAME"
}

pg_up() {
    [ -x "$PG_BIN/initdb" ] || die "PostgreSQL 15 not installed in $PG_BIN (run scripts/setup.sh)"
    if pg_running && pg_ready; then
        say "PostgreSQL already running on 127.0.0.1:$PG_PORT"
        pg_accounts >/dev/null || die "PostgreSQL: could not create the test accounts"
        return 0
    fi
    pg_down_quiet
    rm -rf "$PG_DIR"
    mkdir -p "$PG_DIR"
    is_root && chown "$(pg_osuser)" "$PG_DIR"
    if ! pg_as "$PG_BIN/initdb" -D "$PG_DIR/data" -U postgres -E UTF8 --locale=C.UTF-8 \
            --auth-local=trust --auth-host=scram-sha-256 >"$PG_DIR/initdb.log" 2>&1; then
        tail -n 20 "$PG_DIR/initdb.log" >&2 || true
        die "PostgreSQL: initdb failed (log: $PG_DIR/initdb.log)"
    fi
    # Durability is not needed for throw-away test data.
    if ! pg_ctl -l "$PG_DIR/server.log" -w -t "$START_TIMEOUT" \
            -o "-p $PG_PORT -k $PG_DIR -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
            start >/dev/null 2>&1 || ! pg_ready; then
        tail -n 30 "$PG_DIR/server.log" >&2 2>/dev/null || true
        pg_down_quiet
        die "PostgreSQL did not start within ${START_TIMEOUT}s on 127.0.0.1:$PG_PORT (log: $PG_DIR/server.log)"
    fi
    pg_accounts >/dev/null || die "PostgreSQL: could not create the test accounts"
    PGPASSWORD=$DB_PASS PGCONNECT_TIMEOUT=5 psql -X -q -h 127.0.0.1 -p "$PG_PORT" -U "$DB_USER" -d "$DB_NAME" \
        -c 'select 1' >/dev/null || die "PostgreSQL: test login over TCP failed"
    say "PostgreSQL up on 127.0.0.1:$PG_PORT (data $PG_DIR/data)"
}

pg_down_quiet() {
    [ -f "$PG_DIR/data/postmaster.pid" ] || return 0
    pid=$(head -n 1 "$PG_DIR/data/postmaster.pid" 2>/dev/null || true)
    pg_ctl -m fast -w -t "$STOP_TIMEOUT" stop >/dev/null 2>&1 || true
    if pid_alive "$pid" && ! wait_gone "$pid" 10; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
}

pg_down() { stop_server PostgreSQL pg_running pg_down_quiet; }

pg_env() {
    cat <<EOF
export PELORIX_PGSQL_HOST=127.0.0.1
export PELORIX_PGSQL_PORT=$PG_PORT
export PELORIX_PGSQL_USER=$DB_USER
export PELORIX_PGSQL_PASSWORD=$DB_PASS
export PELORIX_PGSQL_DATABASE=$DB_NAME
export PELORIX_PGSQL_RO_USER=$RO_USER
export PELORIX_PGSQL_RO_PASSWORD=$RO_PASS
export PELORIX_PGSQL_SOCKET_DIR=$PG_DIR
EOF
}

pg_status() { pg_running && pg_ready; }

# --------------------------------------------------------------- Firebird ---
# The SuperServer runs in the foreground from a private root directory
# ($FIREBIRD) with its own firebird.conf (port, loopback address, security
# database, temp and lock directories); /etc/firebird is only read from. The
# port is set in firebird.conf: "-p" would bind every interface.

FB_ROOTDIR=$FB_DIR/root
FB_DBFILE=$FB_DIR/db/$DB_NAME.fdb
FB_USER=DBFX
FB_RO_USER=DBFXRO

fb_pid() { cat "$FB_DIR/firebird.pid" 2>/dev/null || true; }
fb_attach() { echo "127.0.0.1/$FB_PORT:$1"; }
# isql on the embedded engine of the private root (no server, no password).
fb_embedded() { FIREBIRD=$FB_ROOTDIR FIREBIRD_LOCK=$FB_DIR/lock FIREBIRD_TMP=$FB_DIR/tmp isql-fb -q "$@"; }
# isql over TCP as user $1 (password $2), statements on stdin; stops at the
# first error. An empty $3 runs without a database (CREATE DATABASE).
fb_remote() {
    if [ -n "$3" ]; then isql-fb -q -bail -user "$1" -password "$2" "$3"
    else isql-fb -q -bail -user "$1" -password "$2"; fi
}
# /bin/sh may lack /dev/tcp; bash has it.
fb_listening() { bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1"' fb_probe "$FB_PORT" 2>/dev/null; }
# Ready: accepts TCP connections. A process that has died ends the wait at once.
fb_ready() {
    if ! pid_alive "$(fb_pid)"; then
        say "Firebird process exited during start-up"
        return 0
    fi
    fb_listening
}

fb_write_config() {
    r=$FB_ROOTDIR
    mkdir -p "$r/intl" "$FB_DIR/lock" "$FB_DIR/tmp" "$FB_DIR/db"
    ln -s "$FB_LIB/firebird.msg" "$r/firebird.msg"
    ln -s "$FB_LIB/plugins" "$r/plugins"
    # A real copy: through a symlink the server resolves the module to the
    # system path and then finds no character set beyond the built-in ones.
    cp "$FB_LIB/intl/libfbintl.so" "$r/intl/"
    cp /etc/firebird/3.0/fbintl.conf "$r/intl/"
    cp /etc/firebird/3.0/plugins.conf "$r/"
    cat >"$r/firebird.conf" <<EOF
RemoteServicePort = $FB_PORT
RemoteBindAddress = 127.0.0.1
ServerMode = Super
SecurityDatabase = $FB_DIR/security3.fdb
TempDirectories = $FB_DIR/tmp
UdfAccess = None
EOF
    cat >"$r/databases.conf" <<EOF
security.db = $FB_DIR/security3.fdb
{
	RemoteAccess = false
	DefaultDbCachePages = 50
}
EOF
}

# A text as the body of an SQL string literal (single quotes doubled).
sql_literal() { printf "%s" "$1" | sed "s/'/''/g"; }

fb_security_db() {
    echo "create database '$FB_DIR/security3.fdb';" | fb_embedded || return 1
    fb_embedded -user SYSDBA -i /usr/share/firebird/3.0/security.sql "$FB_DIR/security3.fdb" || return 1
    fb_embedded -user SYSDBA "$FB_DIR/security3.fdb" <<EOF
CREATE OR ALTER USER SYSDBA PASSWORD '$(sql_literal "$FB_SYSDBA_PASS")';
CREATE USER $FB_USER PASSWORD '$DB_PASS';
CREATE USER $FB_RO_USER PASSWORD '$RO_PASS';
GRANT CREATE DATABASE TO USER $FB_USER;
COMMIT;
EOF
}

fb_up() {
    [ -x /usr/sbin/firebird ] || die "Firebird server not installed (run scripts/setup.sh)"
    command -v isql-fb >/dev/null 2>&1 || die "isql-fb not installed (run scripts/setup.sh)"
    if pid_alive "$(fb_pid)" && fb_listening; then
        say "Firebird already running on 127.0.0.1:$FB_PORT"
        return 0
    fi
    fb_down_quiet
    rm -rf "$FB_DIR"
    mkdir -p "$FB_DIR"
    fb_write_config
    if ! fb_security_db >"$FB_DIR/security.log" 2>&1; then
        tail -n 20 "$FB_DIR/security.log" >&2 || true
        die "Firebird: creating the security database failed (log: $FB_DIR/security.log)"
    fi
    FIREBIRD=$FB_ROOTDIR FIREBIRD_LOCK=$FB_DIR/lock FIREBIRD_TMP=$FB_DIR/tmp \
        /usr/sbin/firebird </dev/null >"$FB_DIR/server.out" 2>&1 &
    echo $! >"$FB_DIR/firebird.pid"
    if ! wait_until "$START_TIMEOUT" fb_ready || ! pid_alive "$(fb_pid)" || ! fb_listening; then
        tail -n 30 "$FB_DIR/server.out" >&2 2>/dev/null || true
        fb_down_quiet
        die "Firebird did not start (no listener, or the process ended, within ${START_TIMEOUT}s) on 127.0.0.1:$FB_PORT (log: $FB_DIR/server.out)"
    fi
    # Created over TCP by the test user, who then owns it and may create
    # tables in it.
    if ! fb_remote "$FB_USER" "$DB_PASS" "" >"$FB_DIR/create.log" 2>&1 <<EOF
CREATE DATABASE '$(fb_attach "$FB_DBFILE")' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;
COMMIT;
EOF
    then
        cat "$FB_DIR/create.log" >&2 || true
        fb_down_quiet
        die "Firebird: creating the test database failed (log: $FB_DIR/create.log)"
    fi
    if ! echo "select 1 from rdb\$database;" | fb_remote "$FB_USER" "$DB_PASS" "$(fb_attach "$FB_DBFILE")" \
            >/dev/null; then
        fb_down_quiet
        die "Firebird: test login over TCP failed"
    fi
    say "Firebird up on 127.0.0.1:$FB_PORT (databases in $FB_DIR/db)"
}

fb_down_quiet() {
    stop_pid "$(fb_pid)" kill -TERM "$(fb_pid)"
    rm -f "$FB_DIR/firebird.pid"
}

fb_alive() { pid_alive "$(fb_pid)"; }
fb_down() { stop_server Firebird fb_alive fb_down_quiet; }

# A text as one shell word in single quotes.
shell_quote() { printf "'%s'" "$(printf "%s" "$1" | sed "s/'/'\\\\''/g")"; }

fb_env() {
    cat <<EOF
export PELORIX_FIREBIRD_HOST=127.0.0.1
export PELORIX_FIREBIRD_PORT=$FB_PORT
export PELORIX_FIREBIRD_USER=$FB_USER
export PELORIX_FIREBIRD_PASSWORD=$DB_PASS
export PELORIX_FIREBIRD_DATABASE=$(fb_attach "$FB_DBFILE")
export PELORIX_FIREBIRD_DIR=$FB_DIR/db
export PELORIX_FIREBIRD_RO_USER=$FB_RO_USER
export PELORIX_FIREBIRD_RO_PASSWORD=$RO_PASS
export PELORIX_FIREBIRD_SYSDBA_PASSWORD=$(shell_quote "$FB_SYSDBA_PASS")
EOF
}

fb_status() { pid_alive "$(fb_pid)" && fb_listening; }

# ------------------------------------------------------------------ main ---

each() {
    action=$1
    for s in $SERVERS; do
        case $s in
            mysql|mariadb) "my_$action" ;;
            pgsql|postgresql) "pg_$action" ;;
            firebird) "fb_$action" ;;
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
