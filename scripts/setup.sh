#!/bin/sh
# Installs every Debian package that building, testing, the demo and the
# test servers need. Safe to run again: packages already present are kept.
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libfmt-dev
  nlohmann-json3-dev
  libsecret-1-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libvulkan-dev qt6-qpa-plugins
  fonts-liberation xvfb xauth
  gnome-keyring dbus dbus-x11 libsecret-tools
  libmariadb-dev mariadb-server mariadb-client
  libpq-dev postgresql
  firebird-dev libfbclient2 firebird3.0-server firebird3.0-utils
  python3 python3-dbfread python3-dbf gdal-bin
  procps time bc
  dpkg-dev file lintian
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    # Keep the package scripts from starting system-wide servers on the
    # standard ports; the project starts its own on loopback.
    if [ ! -x /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
        $SUDO chmod 755 /usr/sbin/policy-rc.d
    fi
    echo "firebird3.0-server shared/firebird/sysdba_password/first_install password masterkey" \
        | $SUDO debconf-set-selections
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update
    # shellcheck disable=SC2086
    $SUDO apt-get install -y --no-install-recommends $missing
fi
