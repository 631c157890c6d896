#!/bin/sh
# Builds the Debian package: a Release build with the windows in its own
# build directory (build-package/, or $1), packed by CPack into
# build-package/pelorix_<version>_<arch>.deb. The version is the project's
# VERSION in CMakeLists.txt. Compiler flags are Debian's (dpkg-buildflags),
# so the binaries are hardened as Debian's own are.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
dir=${1:-build-package}

launcher=""
if command -v ccache >/dev/null 2>&1; then
    launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
# Debian's hardening, all of it (bindnow too); CMake reads no CPPFLAGS, so
# the preprocessor's flags (fortify) go with the compilers' own.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
# shellcheck disable=SC2086  # $launcher is empty or two arguments
CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELORIX_GUI=ON \
        -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON $launcher
# Only what the package holds: the tests and benchmarks are not built here.
cmake --build "$dir" -j"$(nproc)" --target pelorix pelorix-desktop pelorix_docs
rm -f "$dir"/pelorix_*.deb
(cd "$dir" && cpack -G DEB)
ls "$dir"/pelorix_*.deb
