#!/bin/sh
# Runs a command against a private, disposable credential store.
#
# Usage: scripts/with-keyring.sh COMMAND [ARG...]
#
# COMMAND runs inside its own D-Bus session bus (dbus-run-session) in which a
# gnome-keyring daemon provides the Secret Service. Its home and XDG folders
# point into a temporary directory, so the user's real keyring is never
# touched; the "login" keyring is created there with an empty password,
# unlocked and made the default collection, so storing a password needs no
# prompt (none could be shown: this works without any display, also as root).
# Before COMMAND runs, a probe item is stored and cleared to prove that.
# Afterwards the daemon is stopped and the directory removed. The exit status
# is COMMAND's, or 1 when the store could not be set up.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi
for tool in dbus-run-session dbus-send gnome-keyring-daemon secret-tool timeout; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "with-keyring: $tool is missing (scripts/setup.sh installs it)" >&2
        exit 1
    fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pelorix-keyring.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache"
mkdir -m 700 "$tmp/run"

# No prompter may appear on a desktop the caller happens to have.
unset DISPLAY WAYLAND_DISPLAY
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
    XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run" PELORIX_KEYRING_SANDBOX=1

status=0
dbus-run-session -- sh -c '
    log="$XDG_RUNTIME_DIR/keyring.log"
    # --unlock reads the login password from standard input and creates the
    # login keyring with it when there is none.
    printf "\n" | gnome-keyring-daemon --foreground --unlock --components=secrets >"$log" 2>&1 &
    kpid=$!
    trap "kill $kpid 2>/dev/null; wait $kpid 2>/dev/null" EXIT

    # Wait (at most 10 s) until the daemon owns the Secret Service name.
    n=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
            grep -q "boolean true"; do
        n=$((n + 1))
        if [ "$n" -gt 100 ] || ! kill -0 "$kpid" 2>/dev/null; then
            echo "with-keyring: the keyring daemon did not start" >&2
            cat "$log" >&2
            exit 1
        fi
        sleep 0.1
    done

    # Storing must work without a prompt; a prompt would hang until the timeout.
    if ! printf probe | timeout 10 secret-tool store --label="with-keyring probe" pelorix-probe 1 ||
       ! timeout 10 secret-tool clear pelorix-probe 1; then
        echo "with-keyring: the keyring does not accept a password without a prompt" >&2
        cat "$log" >&2
        exit 1
    fi

    "$@"
' with-keyring "$@" || status=$?
exit "$status"
