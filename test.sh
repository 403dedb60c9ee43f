#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer, runs
# every test, then runs each fuzz target briefly. Exits non-zero on any failure.
# JOBS (default: the number of processors) bounds the compilers and the tests run at once; FUZZ_SECONDS
# (default 10) is each fuzz target's time. Each stage prints how long it took: CI has 2 cores and a
# 30-minute budget (README, "Continuous integration").
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh

jobs=${JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$PWD/build/ccache}
# The test programs carry these options and the leak suppressions themselves
# (tests/support/SanitizerOptions.cpp); the fuzz targets get them from here.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

stage() {
    echo "== $1 (after ${SECONDS} s)"
}

stage "Building the tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
# Benchmarks are measured in a Release build of their own, never here.
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DBROKVALE_SANITIZE=ON -DBROKVALE_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" > /dev/null
cmake --build build/sanitize -j "$jobs"

stage "Running the tests"
# Each OpenGL test starts a virtual X server of its own (tests/support/VirtualScreen.h).
ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 300

stage "Building the fuzz targets (clang, libFuzzer)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBROKVALE_FUZZ=ON > /dev/null
cmake --build build/fuzz -j "$jobs"

fuzz_seconds=${FUZZ_SECONDS:-10}
# What a run finds stays under build/: the corpus grows in a copy, and a failing input is written to
# build/fuzz/artifacts/ for `fuzz_<Name> <that file>` to replay.
mkdir -p build/fuzz/artifacts build/fuzz/logs
failed=()
shopt -s nullglob
for target in build/fuzz/fuzz/fuzz_*; do
    name=${target##*/fuzz_}
    stage "Fuzzing $name for $fuzz_seconds s"
    corpus=build/fuzz/corpus/$name
    rm -rf "$corpus"
    mkdir -p "$corpus"
    if [[ -d fuzz/corpus/$name ]]; then
        cp -r "fuzz/corpus/$name/." "$corpus/"
    fi
    log=build/fuzz/logs/$name.log
    if "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="build/fuzz/artifacts/$name-" "$corpus" > "$log" 2>&1; then
        tail -n 3 "$log"
    else
        # The whole output: a crash's stack and the name of the input that caused it.
        cat "$log"
        failed+=("$name")
    fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
    echo "== Fuzz targets that failed: ${failed[*]} (inputs in build/fuzz/artifacts/)"
    exit 1
fi

stage "All tests passed"
