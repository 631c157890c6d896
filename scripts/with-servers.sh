#!/bin/sh
# Runs a command with the test servers up:
#   scripts/with-servers.sh CMD [ARG...]
# Starts the servers (scripts/servers.sh up), exports the variables the tests
# read (PELORIX_MYSQL_HOST, _PORT, _USER, _PASSWORD, _DATABASE, ...), runs the
# command, and always stops the servers again. Exits with the command's status;
# fails loudly, without running the command, when a server cannot start.
set -u
here=$(cd "$(dirname "$0")" && pwd)

if [ "$#" -eq 0 ]; then
    echo "usage: $0 CMD [ARG...]" >&2
    exit 2
fi

# shellcheck disable=SC2317  # called from the EXIT trap
stop_servers() { "$here/servers.sh" down || echo "with-servers.sh: stopping the servers failed" >&2; }
trap stop_servers EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ! "$here/servers.sh" up; then
    echo "with-servers.sh: ERROR: the test servers could not be started; no test was run" >&2
    exit 1
fi
if ! server_env=$("$here/servers.sh" env); then
    echo "with-servers.sh: ERROR: could not read the server settings" >&2
    exit 1
fi
eval "$server_env"

"$@"
status=$?
exit "$status"
