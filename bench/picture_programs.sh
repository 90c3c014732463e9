#!/usr/bin/env bash
# The picture programs, whole process: morvik-encode (seconds of audio per second of wall time,
# one picture per mode) and morvik-convert (a 4000 x 3000 JPEG to .stv and .480). Each case runs
# RUNS times (default 5); the table gives the median wall time, the fastest and the peak memory.
#   bash bench/picture_programs.sh [BUILD_DIR]     (default build-bench; scripts/bench.sh pictures)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
if [ ! -x "$BUILD/morvik-encode" ] || [ ! -x "$BUILD/morvik-convert" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" -j"${JOBS:-8}" --target morvik-encode morvik-convert >/dev/null
fi
runs=${RUNS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/morvik-pictures-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A photo-like 4000 x 3000 JPEG (fractal plasma, fixed seed) and the same at 640 x 480.
convert -seed 7 -size 4000x3000 plasma:fractal -quality 90 "$work/photo.jpg"
convert "$work/photo.jpg" -resize 640x480 "$work/small.jpg"

# Runs a command RUNS times; prints "median_wall fastest_wall peak_kb".
measure() {
  local walls=() peak=0
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
      { echo "FAILED: $*" >&2; cat "$work/err.txt" >&2; exit 1; }
    read -r wall kb <"$work/time.txt"
    walls+=("$wall")
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  local sorted
  sorted=$(printf '%s\n' "${walls[@]}" | sort -g)
  echo "$(echo "$sorted" | sed -n "$(( (runs + 1) / 2 ))p") $(echo "$sorted" | head -1) $peak"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-34s %9s %9s %9s %12s %8s\n' "morvik-encode (48000 Hz)" "audio s" "median s" "fastest s" "x real time" "peak MB"
for mode in robot36 scottie1 martin1 pd120 pd290 p7 morvik-fax "wefax --ioc 576 --lpm 120"; do
  # shellcheck disable=SC2086
  read -r wall fastest kb < <(measure "$BUILD/morvik-encode" --mode $mode "$work/small.jpg" "$work/out.wav")
  audio=$(soxi -D "$work/out.wav")
  awk -v m="$mode" -v a="$audio" -v w="$wall" -v f="$fastest" -v k="$kb" \
    'BEGIN { printf "%-34s %9.1f %9.3f %9.3f %12.0f %8.1f\n", m, a, w, f, a / w, k / 1024 }'
done
echo
printf '%-34s %9s %9s %8s\n' "morvik-convert" "median s" "fastest s" "peak MB"
for out in photo.stv photo.480; do
  read -r wall fastest kb < <(measure "$BUILD/morvik-convert" "$work/photo.jpg" "$work/$out")
  awk -v c="4000 x 3000 JPEG -> $out" -v w="$wall" -v f="$fastest" -v k="$kb" \
    'BEGIN { printf "%-34s %9.3f %9.3f %8.1f\n", c, w, f, k / 1024 }'
done
read -r wall fastest kb < <(measure "$BUILD/morvik-convert" --scale 2 "$work/photo.stv" "$work/back.png")
awk -v w="$wall" -v f="$fastest" -v k="$kb" \
  'BEGIN { printf "%-34s %9.3f %9.3f %8.1f\n", ".stv -> PNG at --scale 2", w, f, k / 1024 }'
