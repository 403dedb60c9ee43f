#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it (under a virtual X display when there is none).
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh

export CCACHE_DIR=${CCACHE_DIR:-$PWD/build/ccache}
# JOBS (default: the processors this process may run on) bounds the compilers and the link's own jobs.
jobs=${JOBS:-$(nproc)}
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBROKVALE_TESTS=OFF -DBROKVALE_BENCH=OFF \
    -DBROKVALE_LTO_JOBS="$jobs" > /dev/null
cmake --build build/release -j "$jobs"

game=build/release/brokvale
if [[ ! -x $game ]]; then
    echo "Built the libraries. The game itself does not start yet: it has no entry point so far."
    exit 0
fi
if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x720x24 -noreset" "$game" "$@"
fi
exec "$game" "$@"
