#!/usr/bin/env bash
# Installs what is missing, builds the libraries, the tests and the fuzz targets in one clang tree with
# AddressSanitizer and UndefinedBehaviorSanitizer (build/ci), runs every test, then runs each fuzz target
# briefly. Exits non-zero on any failure.
# JOBS (default: the processors this process may run on, so `taskset -c 6,7 ./test.sh` runs 2 at a time)
# bounds the compilers, the link's own jobs, the tests and the fuzz targets run at once; FUZZ_SECONDS
# (default 5) is each fuzz target's time. Each stage prints when it starts, and the script ends, passed or
# not, with the time of each stage: CI has 2 cores and a 25-minute budget (docs/testing.md, "Where CI's time
# goes").
set -euo pipefail
cd "$(dirname "$0")"

stage_times=()
stage_name=""
stage_start=$SECONDS
# Ends the running stage, if any, and starts the next.
stage() {
    if [[ -n "$stage_name" ]]; then
        stage_times+=("$stage_name $((SECONDS - stage_start)) s")
    fi
    stage_name=$1
    stage_start=$SECONDS
    echo "== $2 (after ${SECONDS} s)"
}
# What a stage reports besides its start.
note() {
    echo "== $1 (after ${SECONDS} s)"
}
print_stage_times() {
    stage_times+=("$stage_name $((SECONDS - stage_start)) s")
    local line
    printf -v line '%s, ' "${stage_times[@]}"
    echo "== Stage times: ${line%, }; ${SECONDS} s in all, $jobs jobs, load average $(cut -d ' ' -f 1-3 /proc/loadavg)"
}
jobs=${JOBS:-$(nproc)}
trap print_stage_times EXIT

stage deps "Installing what is missing"
./tools/install-deps.sh

export CCACHE_DIR=${CCACHE_DIR:-$PWD/build/ccache}
# The test programs carry these options and the leak suppressions themselves
# (tests/support/SanitizerOptions.cpp); the fuzz targets get them from here.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

stage layers "Checking that no include runs upward between the source folders"
# Before the build, so that a layer broken by an include fails in seconds; the build's link checks
# (link_check_<folder>) catch the calls that need no include.
python3 tools/include-matrix.py

stage release "Configuring a plain Release tree (the default compiler, no options) and linking two programs"
# README's tools and people configure Release with nothing but the build type, never with the options this
# script passes: an option left empty must still build (an empty BROKVALE_LTO_JOBS once gave every g++ link
# "-flto=", and only such a tree saw it). The two smallest programs over core prove both kinds of link:
# the shader embedder links plainly, as the tests and tools do, and the string benchmark with link-time
# optimisation, as the game and every benchmark do.
cmake -S . -B build/plain-release -DCMAKE_BUILD_TYPE=Release -DBROKVALE_TESTS=OFF -DBROKVALE_FUZZ=OFF \
    > /dev/null
cmake --build build/plain-release -j "$jobs" --target embed_files bench_TString > /dev/null

stage configure "Configuring the tests and the fuzz targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)"
# One tree for both: the libraries carry libFuzzer's coverage instrumentation as well as the sanitizers, so
# they are compiled once; the tests link GoogleTest's main, the fuzz targets libFuzzer's. The coverage leaves
# out the tracing of comparisons, which doubled the time of the tests that run the game's code (CMakeLists.txt,
# BROKVALE_FUZZ_COMPARES; a long fuzzing run builds a tree with it, docs/testing.md). The test code itself is
# compiled unoptimised, without the coverage and with AddressSanitizer alone (tests/CMakeLists.txt),
# GoogleTest's headers are parsed once for all test executables (precompiled), and lld links. Benchmarks are
# measured in a Release build of their own, never here. Ninja compiles a target's files while the libraries
# below it still link and keeps every job busy to the end, where Make's recursion waits for each target in
# turn (a tenth of the build on 2 cores); a tree Make configured earlier is made anew.
if [[ -f build/ci/CMakeCache.txt ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' build/ci/CMakeCache.txt; then
    note "build/ci was configured for another generator: making it anew with Ninja"
    rm -rf build/ci
fi
CC=clang CXX=clang++ cmake -G Ninja -S . -B build/ci -DCMAKE_BUILD_TYPE=Debug -DBROKVALE_SANITIZE=ON -DBROKVALE_FUZZ=ON \
    -DBROKVALE_FUZZ_COMPARES=OFF -DBROKVALE_BENCH=OFF -DBROKVALE_TESTS_PCH=ON -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DBROKVALE_LTO_JOBS="$jobs" > /dev/null
stage build "Building"
cmake --build build/ci -j "$jobs"

stage tests "Running the tests"
# Each OpenGL test starts a virtual X server of its own (tests/support/VirtualScreen.h). Mesa's software
# rasteriser compiles every shader for this processor, seconds of work for the renderer's programs, and
# keeps what it compiled under the user folder, which each test that plays the game makes anew: one cache
# for the whole run lets every test after the first reuse it (Mesa keys each entry by the shader's source
# and its own build).
export MESA_SHADER_CACHE_DIR=$PWD/build/ci/mesa-shader-cache
ctest --test-dir build/ci --output-on-failure -j "$jobs" --timeout 300

# Without the tracing of comparisons a target makes 1.5 to 3.6 times as many runs a second, so 5 s make as
# many runs as 10 s of a traced tree (bench/RESULTS.md, "Continuous integration's stage times").
fuzz_seconds=${FUZZ_SECONDS:-5}
# What a run finds stays under build/: the corpus grows in a copy, and a failing input is written to
# build/ci/fuzz/artifacts/ for `build/ci/fuzz/fuzz_<Name> <that file>` to replay.
out=build/ci/fuzz
mkdir -p "$out/artifacts" "$out/logs"

# One target on a fresh copy of its seed corpus, its whole output in its log.
fuzz() {
    local name=$1
    local corpus=$out/corpus/$name
    rm -rf "$corpus"
    mkdir -p "$corpus"
    if [[ -d fuzz/corpus/$name ]]; then
        cp -r "fuzz/corpus/$name/." "$corpus/"
    fi
    "$out/fuzz_$name" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$out/artifacts/$name-" "$corpus" > "$out/logs/$name.log" 2>&1
}

# The targets run side by side, $jobs at a time; each is reported as it ends.
declare -A running=()
failed=()
reap() {
    local pid status=0
    wait -n -p pid || status=$?
    local name=${running[$pid]}
    unset "running[$pid]"
    if [[ $status -eq 0 ]]; then
        note "Fuzzed $name"
        tail -n 3 "$out/logs/$name.log"
    else
        # The whole output: a crash's stack and the name of the input that caused it.
        note "Fuzz target $name failed"
        cat "$out/logs/$name.log"
        failed+=("$name")
    fi
}
shopt -s nullglob
targets=("$out"/fuzz_*)
stage fuzz "Fuzzing ${#targets[@]} targets for $fuzz_seconds s each, $jobs at a time"
for target in "${targets[@]}"; do
    while [[ ${#running[@]} -ge $jobs ]]; do
        reap
    done
    name=${target##*/fuzz_}
    fuzz "$name" &
    running[$!]=$name
done
while [[ ${#running[@]} -gt 0 ]]; do
    reap
done
if [[ ${#failed[@]} -gt 0 ]]; then
    echo "== Fuzz targets that failed: ${failed[*]} (inputs in $out/artifacts/)"
    exit 1
fi

note "All tests passed"
