#!/usr/bin/env bash
# The gallery's server under load, loopback only: CPU and memory idle and with 10 and 200
# viewers, the latency of /api/pictures with 10,000 pictures in the log, and the decoder's speed
# with 200 viewers beside the same run without. About three minutes.
#   bash bench/serve_load.sh [BUILD_DIR]     (default build-bench; scripts/bench.sh serve)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
if [ ! -x "$BUILD/morvik-decode" ] || [ ! -x "$BUILD/bench/make_recordings" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_BUILD_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j"${JOBS:-8}" --target morvik-decode make_recordings >/dev/null
fi
PICTURES=${PICTURES:-10000}
COPIES=${COPIES:-120}  # Robot 36 pictures in the decoded recording (37 s each)
work=$(mktemp -d "${TMPDIR:-/tmp}/morvik-serve-load-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$BUILD/bench/make_recordings" "$work/rec" 11025 >/dev/null
# One Robot 36 picture from the test tree's generator, then the same back to back.
one="$work/rec/sstv-3-11025.wav"
args=()
for _ in $(seq "$COPIES"); do args+=("$one"); done
sox "${args[@]}" "$work/long.wav"

# A folder of PICTURES pictures the log has never seen: the server's start adopts them.
mkdir -p "$work/pictures"
"$BUILD/morvik-decode" --no-log --out "$work/one" "$one" >/dev/null
png=$(ls "$work/one"/*.png | head -1)
for i in $(seq -f '%05g' "$PICTURES"); do cp "$png" "$work/pictures/bench-$i-robot36.png"; done

PICTURES=$PICTURES node bench/serve_load.mjs "$BUILD/morvik-decode" "$work/long.wav" "$work/pictures"
