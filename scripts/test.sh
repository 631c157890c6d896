#!/bin/sh
# The project's test command: installs what is missing, builds, starts the
# servers the tests need on loopback, runs every test, and stops the servers.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

# Servers and the private credential store are started by with-servers.sh
# when it exists; it stops them again whatever the tests did.
if [ -x scripts/with-servers.sh ]; then
    ./scripts/with-servers.sh sh -c 'cd build && ctest --output-on-failure -j2'
else
    (cd build && ctest --output-on-failure -j2)
fi

if [ -x scripts/fuzz.sh ]; then
    ./scripts/fuzz.sh
fi
