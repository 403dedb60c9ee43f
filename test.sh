#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test (under a virtual X display, for the OpenGL tests), then runs each fuzz target briefly.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh

jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$PWD/build/ccache}
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0

echo "== Building the tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DBROKVALE_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" > /dev/null
cmake --build build/sanitize -j "$jobs"

echo "== Running the tests"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 300

echo "== Building the fuzz targets (clang, libFuzzer)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBROKVALE_FUZZ=ON > /dev/null
cmake --build build/fuzz -j "$jobs"

fuzz_seconds=${FUZZ_SECONDS:-10}
shopt -s nullglob
for target in build/fuzz/fuzz/fuzz_*; do
    name=${target##*/fuzz_}
    echo "== Fuzzing $name for $fuzz_seconds s"
    # The seed corpus is copied so that what the fuzzer finds does not grow the repository.
    corpus=$(mktemp -d)
    if [[ -d fuzz/corpus/$name ]]; then
        cp -r "fuzz/corpus/$name/." "$corpus/"
    fi
    "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix=build/fuzz/ "$corpus" 2>&1 | tail -n 3
    rm -rf "$corpus"
done

echo "== All tests passed"
