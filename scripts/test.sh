#!/bin/sh
# The project's test command: installs what is missing, builds, starts the
# servers the tests need on loopback, runs every test, and stops the servers.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

# The tests run against a private, disposable credential store
# (with-keyring.sh) and the database servers on loopback (with-servers.sh);
# both are stopped again whatever the tests did.
./scripts/with-keyring.sh ./scripts/with-servers.sh \
    sh -c 'cd build && ctest --output-on-failure -j2 --timeout 600'

if [ -x scripts/fuzz.sh ]; then
    ./scripts/fuzz.sh
fi
