#!/bin/sh
# Builds the table file fuzzer with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and runs it for a bounded time,
# starting from the seed corpus in fuzz/corpus/table. A crash, a sanitizer
# report, a leak, a timeout or running out of memory fails the script; the
# input that did it is kept in build-fuzz/artifacts/.
#
# Settings (environment):
#   PELORIX_FUZZ_SECONDS   total fuzzing time in seconds [60]
#   PELORIX_FUZZ_BUILD     build directory               [build-fuzz]
#   PELORIX_FUZZ_SEEDS=1   first regenerate fuzz/corpus/table with make_table_seeds
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

SECS=${PELORIX_FUZZ_SECONDS:-60}
BUILD=${PELORIX_FUZZ_BUILD:-build-fuzz}
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer"

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELORIX_FUZZ=ON -DPELORIX_GUI=OFF -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" >/dev/null
cmake --build "$BUILD" --target table_file_fuzzer make_table_seeds

if [ "${PELORIX_FUZZ_SEEDS:-0}" = 1 ]; then
    "$BUILD/fuzz/make_table_seeds" fuzz/corpus/table
fi

# New inputs go to a working corpus in the build directory; the committed
# seeds are only read.
work="$BUILD/corpus/table"
artifacts="$BUILD/artifacts"
mkdir -p "$work" "$artifacts"
echo "fuzz.sh: running table_file_fuzzer for ${SECS}s" >&2
if ! "$BUILD/fuzz/table_file_fuzzer" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 "$work" fuzz/corpus/table 2>"$BUILD/fuzz.log"; then
    tail -n 60 "$BUILD/fuzz.log" >&2
    echo "fuzz.sh: table_file_fuzzer failed (log: $BUILD/fuzz.log, inputs: $artifacts/)" >&2
    exit 1
fi
grep -E '^stat::number_of_executed_units|^stat::new_units_added|^Done' "$BUILD/fuzz.log" >&2 || true
echo "fuzz.sh: no failures" >&2
