#!/bin/sh
# Builds the fuzz targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and runs each for a bounded
# time, starting from its seed corpus in fuzz/corpus/:
#   table_file_fuzzer  reads tables made of arbitrary bytes (fuzz/corpus/table)
#   table_ops_fuzzer   applies decoded table operations and checks the tables
#                      against an in-memory model (fuzz/corpus/ops)
# A crash, a sanitizer report, a leak, a timeout, running out of memory or a
# difference from the model fails the script; the input that did it is kept
# in build-fuzz/artifacts/.
#
#   scripts/fuzz.sh             a short run of each target (the test command's)
#   scripts/fuzz.sh --long      a long run of each target (20 minutes each)
#   scripts/fuzz.sh --coverage  builds with source-based coverage instead, runs
#                               each target for the same time and prints the
#                               coverage of table_ops, work_area and memo_file
#
# Settings (environment):
#   PELORIX_FUZZ_SECONDS   fuzzing time per target in seconds [35; --long 1200]
#   PELORIX_FUZZ_BUILD     build directory                    [build-fuzz; --coverage build-fuzzcov]
#   PELORIX_FUZZ_SEEDS=1   first regenerate fuzz/corpus/table with make_table_seeds
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

mode=short
case ${1:-} in
    "") ;;
    --long) mode=long ;;
    --coverage) mode=coverage ;;
    *) echo "usage: $0 [--long | --coverage]" >&2; exit 2 ;;
esac

if [ "$mode" = long ]; then SECS=${PELORIX_FUZZ_SECONDS:-1200}; else SECS=${PELORIX_FUZZ_SECONDS:-35}; fi
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer"
if [ "$mode" = coverage ]; then
    BUILD=${PELORIX_FUZZ_BUILD:-build-fuzzcov}
    SAN="$SAN -fprofile-instr-generate -fcoverage-mapping"
else
    BUILD=${PELORIX_FUZZ_BUILD:-build-fuzz}
fi

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELORIX_FUZZ=ON -DPELORIX_GUI=OFF -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" >/dev/null
cmake --build "$BUILD" --target table_file_fuzzer table_ops_fuzzer make_table_seeds

if [ "${PELORIX_FUZZ_SEEDS:-0}" = 1 ]; then
    "$BUILD/fuzz/make_table_seeds" fuzz/corpus/table
fi

# Absolute paths: the write-path target works in a scratch folder of its own
# while an input runs, and a crash is written down before it changes back.
case $BUILD in /*) ;; *) BUILD="$here/$BUILD" ;; esac
artifacts="$BUILD/artifacts"
mkdir -p "$artifacts"
status=0
for target in table_file_fuzzer:table table_ops_fuzzer:ops; do
    name=${target%%:*}
    seeds=fuzz/corpus/${target##*:}
    # New inputs go to a working corpus in the build directory; the
    # committed seeds are only read.
    work="$BUILD/corpus/${target##*:}"
    mkdir -p "$work"
    echo "fuzz.sh: running $name for ${SECS}s" >&2
    if ! LLVM_PROFILE_FILE="$BUILD/$name.profraw" "$BUILD/fuzz/$name" -max_total_time="$SECS" -timeout=20 \
            -rss_limit_mb=2048 -max_len=8192 -artifact_prefix="$artifacts/" -print_final_stats=1 \
            "$work" "$seeds" 2>"$BUILD/$name.log"; then
        tail -n 60 "$BUILD/$name.log" >&2
        echo "fuzz.sh: $name failed (log: $BUILD/$name.log, inputs: $artifacts/)" >&2
        status=1
        continue
    fi
    grep -E '^stat::number_of_executed_units|^stat::new_units_added|^Done' "$BUILD/$name.log" >&2 || true
done
[ "$status" = 0 ] || exit 1

if [ "$mode" = coverage ]; then
    llvm-profdata merge -o "$BUILD/fuzz.profdata" "$BUILD"/table_file_fuzzer.profraw "$BUILD"/table_ops_fuzzer.profraw
    llvm-cov report "$BUILD/fuzz/table_file_fuzzer" -object "$BUILD/fuzz/table_ops_fuzzer" \
        -instr-profile="$BUILD/fuzz.profdata" table/table_ops.cpp table/work_area.cpp table/memo_file.cpp
fi
echo "fuzz.sh: no failures" >&2
