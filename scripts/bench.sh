#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ (the project's RelWithDebInfo flags), writes the
# recordings from the test tree's generators and prints the benchmark tables.
#   scripts/bench.sh            everything
#   RUNS=9 scripts/bench.sh     more runs per whole-process case (median), default 5
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_BUILD_BENCH=ON -DMORVIK_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"${JOBS:-8}" --target morvik make_recordings whole_process inner_pieces >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/morvik-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== Whole process: headless run from recording to saved picture (sends: picture to WAV)"
"$BUILD"/bench/make_recordings "$work/recordings" 11025 48000
"$BUILD"/bench/whole_process "$BUILD"/morvik "$work/recordings" --runs "${RUNS:-5}"

echo
echo "== Inner pieces (Google Benchmark; x_real_time = seconds of audio per second of CPU)"
"$BUILD"/bench/inner_pieces --benchmark_min_time="${MIN_TIME:-0.2}"
