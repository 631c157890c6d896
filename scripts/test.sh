#!/bin/sh
# The project's test command: installs what is missing, builds, starts the
# servers the tests need on loopback, runs every test, and stops the servers.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

# The pelorix program built with UndefinedBehaviorSanitizer, for a Firebird
# export under it (build-ubsan/).
./scripts/ubsan_export.sh --build

# The tests run against a private, disposable credential store
# (with-keyring.sh) and the database servers on loopback (with-servers.sh);
# both are stopped again whatever the tests did. The sanitized export runs
# after the tests, whatever their outcome, and either failing fails the run.
# shellcheck disable=SC2016  # the inner shell expands $status
./scripts/with-keyring.sh ./scripts/with-servers.sh \
    sh -c 'status=0
           (cd build && ctest --output-on-failure -j2 --timeout 600) || status=1
           ./scripts/ubsan_export.sh || status=1
           exit $status'

# The Debian package, built Release in build-package/ and checked without
# installing it (contents, fields, lintian, the unpacked programs).
./scripts/check_package.sh

if [ -x scripts/fuzz.sh ]; then
    ./scripts/fuzz.sh
fi
