#!/usr/bin/env bash
# morvik-decode's benchmarks: the whole process from recording to PNG files on one core (times
# faster than real time, peak memory) at 11,025, 44,100 and 48,000 Hz, the set-up a recording
# costs, libsndfile reading the same audio alone, a live capture's CPU share, and a table beside
# the station's own receive on the same recordings, six hours through standard input and a live
# UDP source's CPU. Builds into build-bench/ as scripts/bench.sh does; the recordings take about
# 1.8 GB in TMPDIR.
#   scripts/bench-decode.sh                 everything: whole setup read side live stdin udp
#   scripts/bench-decode.sh whole           only that part
#   RATES="48000" scripts/bench-decode.sh   the rates the whole-process cases run at
#   RUNS=5 CORE=3 scripts/bench-decode.sh   runs per case (best and median shown), the core used
#   THREADS="1 2 4 8" CORES=0-7 scripts/bench-decode.sh threads
#                                           one long recording on N threads (-j N), on those cores
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-3}
CORE=${CORE:-2}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_BUILD_BENCH=ON -DMORVIK_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"${JOBS:-8}" --target morvik morvik-decode morvik_sdl make_recordings decode_recordings read_recording >/dev/null
RATES=${RATES:-11025 44100 48000}
decode=$root/$BUILD/morvik-decode

work=$(mktemp -d "${TMPDIR:-/tmp}/morvik-bench-decode-XXXXXX")
trap 'rm -rf "$work"' EXIT
parts=${*:-whole setup read side live stdin udp threads}
wants() { [[ " $parts " == *" $1 "* ]]; }

echo "recordings: writing them into $work at $RATES Hz ..."
# shellcheck disable=SC2086  # one argument a rate
"$BUILD"/bench/decode_recordings "$work/rec" $(echo "$RATES 48000" | tr ' ' '\n' | sort -un)
"$BUILD"/bench/make_recordings "$work/station" 48000 >/dev/null

seconds_of() { soxi -D "$1" 2>/dev/null || python3 -c "import wave,sys; w=wave.open(sys.argv[1]); print(w.getnframes()/w.getframerate())" "$1"; }

# Runs a command RUNS times on core CORE in a fresh folder; prints "best_wall median_wall
# median_cpu peak_rss_kb": wall time from the nanosecond clock around the run, CPU (user +
# system) and the maximum resident set from GNU time.
measure() {
  local dir=$1; shift
  local walls=() cpus=() rss=0 t0 t1
  for _ in $(seq "$RUNS"); do
    rm -rf "$dir"; mkdir -p "$dir"
    t0=$(date +%s%N)
    ( cd "$dir" && /usr/bin/time -f "%U %S %M" -o ../time.txt taskset -c "${PIN:-$CORE}" "$@" >run.log 2>&1 ) || {
      echo "FAILED: $* (see $dir/run.log)" >&2; return 1; }
    t1=$(date +%s%N)
    read -r u s m <"$dir/../time.txt"
    walls+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.4f", (b - a) / 1e9}')")
    cpus+=("$(awk -v u="$u" -v s="$s" 'BEGIN{print u+s}')")
    [ "$m" -gt "$rss" ] && rss=$m
  done
  local sorted_w sorted_c
  sorted_w=$(printf '%s\n' "${walls[@]}" | sort -g)
  sorted_c=$(printf '%s\n' "${cpus[@]}" | sort -g)
  echo "$(echo "$sorted_w" | head -n1) $(echo "$sorted_w" | sed -n "$(( (RUNS + 1) / 2 ))p") $(echo "$sorted_c" | sed -n "$(( (RUNS + 1) / 2 ))p") $rss"
}

if wants whole; then
  echo
  echo "== Whole process: morvik-decode from recording to PNG files, one core (taskset -c $CORE), $RUNS runs"
  printf '%-34s %9s %9s %9s %11s %9s %8s\n' case audio_s best_s median_s x_realtime peak_MB pictures
  for rate in $RATES; do
    for c in hour-pictures hour-noise chart-20min; do
      f=$work/rec/$c-$rate.wav
      audio=$(seconds_of "$f")
      read -r best med cpu rss < <(measure "$work/run-$c" "$decode" "$f")
      pics=$(grep -c '\.png$' "$work/run-$c/run.log" || true)
      awk -v c="$c-$rate" -v a="$audio" -v b="$best" -v m="$med" -v r="$rss" -v p="$pics" 'BEGIN {
        printf "%-34s %9.0f %9.3f %9.3f %11.0f %9.1f %8d\n", c, a, b, m, a / m, r / 1024, p }'
    done
  done
fi

# One long recording on N threads: cut into stretches (-j N), pinned to CORES. Every report line
# and PNG is compared with the one-thread run's.
if wants threads; then
  THREADS=${THREADS:-1 2 4 8}
  CORES=${CORES:-0-7}
  echo
  echo "== One recording on N threads (-j N, taskset -c $CORES), $RUNS runs"
  printf '%-22s %4s %9s %9s %8s %9s %8s %s\n' recording -j median_s cpu_s speedup peak_MB x_rt output
  for rate in $RATES; do
    for c in hour-pictures hour-noise; do
      f=$work/rec/$c-$rate.wav
      audio=$(seconds_of "$f")
      one=
      for j in $THREADS; do
        read -r _ med cpu rss < <(PIN=$CORES measure "$work/threads-$j" "$decode" --json -j "$j" "$f")
        [ -z "$one" ] && one=$med && rm -rf "$work/threads-one" && cp -r "$work/threads-$j" "$work/threads-one"
        same=same
        diff -q "$work/threads-one/run.log" "$work/threads-$j/run.log" >/dev/null || same=DIFFERENT
        for p in "$work/threads-one"/*.png; do
          [ -e "$p" ] || continue
          cmp -s "$p" "$work/threads-$j/$(basename "$p")" || same=DIFFERENT
        done
        awk -v c="$c-$rate" -v j="$j" -v m="$med" -v u="$cpu" -v o="$one" -v r="$rss" -v a="$audio" -v s="$same" 'BEGIN {
          printf "%-22s %4d %9.3f %9.2f %7.2fx %9.1f %8.0f %s\n", c, j, m, u, o / m, r / 1024, a / m, s }'
      done
    done
  done
fi

# Set-up: ten 1-second recordings of band noise in one run, at each rate, beside ten at 48 kHz.
if wants setup; then
  echo
  echo "== Set-up: morvik-decode on ten 1-second recordings in one run, one core, $RUNS runs"
  printf '%-14s %9s %12s\n' rate median_s vs_48000
  base=
  for rate in 48000 $RATES; do
    [ "$rate" = 48000 ] && [ -n "$base" ] && continue
    read -r _ med _ _ < <(measure "$work/setup" "$decode" "$work"/rec/second-?-"$rate".wav)
    [ -z "$base" ] && base=$med
    awk -v r="$rate" -v m="$med" -v b="$base" 'BEGIN { printf "%-14s %9.3f %11.2fx\n", r, m, m / b }'
  done
fi

# The floor: libsndfile reading the hours alone, in the blocks morvik-decode reads, one core.
if wants read; then
  echo
  echo "== Reading alone (libsndfile, blocks of 4096 frames) beside the whole process, one core, $RUNS runs"
  printf '%-28s %10s %10s %8s\n' recording read_s decode_s ratio
  for rate in $RATES; do
    for c in hour-pictures hour-noise; do
      f=$work/rec/$c-$rate.wav
      read -r _ rmed _ _ < <(measure "$work/read" "$root/$BUILD/bench/read_recording" "$f")
      read -r _ dmed _ _ < <(measure "$work/read-decode" "$decode" "$f")
      awk -v c="$c-$rate" -v r="$rmed" -v d="$dmed" 'BEGIN { printf "%-28s %10.3f %10.3f %7.1fx\n", c, r, d, d / r }'
    done
  done
fi

if wants side; then
  echo
  echo "== Beside the station's own receive: the same recordings (the station's bench set, 48 kHz), one core"
  echo "   station: morvik --headless --rx FILE with the receive key; decode: morvik-decode FILE (every decoder)"
  printf '%-26s %8s | %10s %8s %7s | %10s %8s %7s %s\n' recording audio_s station_s x_rt MB decode_s x_rt MB found
  # recording, station keys, what the station makes of it
  while read -r rec keys; do
    f=$work/station/$rec
    audio=$(seconds_of "$f")
    read -r _ smed _ srss < <(measure "$work/side-station" "$root/$BUILD/morvik" --headless --rx "$f" --keys "$keys")
    read -r _ dmed _ drss < <(measure "$work/side-decode" "$decode" "$f")
    found=$(awk '{print $3}' "$work/side-decode/run.log" | paste -sd, -)
    awk -v r="$rec" -v a="$audio" -v s="$smed" -v sr="$srss" -v d="$dmed" -v dr="$drss" -v f="${found:-none}" 'BEGIN {
      printf "%-26s %8.1f | %10.4f %8.0f %7.1f | %10.4f %8.0f %7.1f %s\n", r, a, s, a / s, sr / 1024, d, a / d, dr / 1024, f }'
  done <<'CASES'
sstv-1-48000.wav S1Srx{enter}
sstv-2-48000.wav S2Srx{enter}
sstv-3-48000.wav S3Srx{enter}
sstv-4-48000.wav S4Srx{enter}
sstv-5-48000.wav S5Srx{enter}
sstv-6-48000.wav S6Srx{enter}
sstv-7-48000.wav S7Srx{enter}
fax-1-48000.wav 1Srx{enter}
fax-5-48000.wav 5Srx{enter}
CASES
fi

# Live: a private sound server with a null sink; a Robot 36 picture played into the sink is
# decoded from its monitor. CPU is the run's user + system time over its wall time.
if wants live; then
  echo
  echo "== Live: morvik-decode --rx-device from a private PulseAudio null sink's monitor"
  if command -v pulseaudio >/dev/null && command -v paplay >/dev/null; then
    dir=$work/live
    mkdir -p "$dir/run" "$dir/home" "$dir/out"
    (
      cd "$dir"
      export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home SDL_AUDIODRIVER=pulseaudio
      unset PULSE_SERVER PULSE_SINK PULSE_SOURCE
      pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
        --load="module-null-sink sink_name=testsink rate=48000" --load="module-native-protocol-unix" >pulse.log 2>&1 &
      pulse=$!
      trap 'kill "$pulse" 2>/dev/null' EXIT
      for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
      "$decode" --rx-device=testsink.monitor --out out >run.log 2>&1 &
      run=$!
      sleep 1
      cpu0=$(awk '{print $14 + $15}' "/proc/$run/stat"); t0=$(date +%s.%N)
      paplay --device=testsink "$work/rec/robot36-48000.wav"
      sleep 2
      cpu1=$(awk '{print $14 + $15}' "/proc/$run/stat"); t1=$(date +%s.%N)
      kill -INT "$run"; wait "$run" || true
      hz=$(getconf CLK_TCK)
      awk -v c="$((cpu1 - cpu0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
        printf "Robot 36 played into testsink: %.1f s watched, CPU %.2f s = %.2f %% of one core\n", t1 - t0, c / hz, 100 * c / hz / (t1 - t0) }'
      echo "  pictures: $(ls out | paste -sd' ' -)"
      sed 's/^/  /' run.log
    )
  else
    echo "skipped: pulseaudio or paplay missing"
  fi
fi

# Standard input: the hour with twelve pictures six times over as raw PCM through a pipe, as
# fast as the decoder takes it; every picture must be reported, saved and logged once.
if wants stdin; then
  echo
  echo "== Standard input: six hours of raw 48 kHz PCM (the hour with pictures six times) through a pipe, one core"
  dir=$work/stdin
  mkdir -p "$dir/out"
  python3 - "$work/rec/hour-pictures-48000.wav" "$dir/hour.raw" <<'PY'
import sys, wave
w = wave.open(sys.argv[1])
assert w.getsampwidth() == 2 and w.getnchannels() == 1 and w.getframerate() == 48000
open(sys.argv[2], "wb").write(w.readframes(w.getnframes()))
PY
  t0=$(date +%s%N)
  ( for _ in 1 2 3 4 5 6; do cat "$dir/hour.raw"; done ) |
    /usr/bin/time -f "%U %S %M" -o "$dir/time.txt" taskset -c "$CORE" "$decode" --raw 48000 --out "$dir/out" - >"$dir/run.log" 2>"$dir/err.log"
  t1=$(date +%s%N)
  read -r u s m <"$dir/time.txt"
  lines=$(grep -c '\.png$' "$dir/run.log" || true)
  files=$(find "$dir/out" -maxdepth 1 -name '*.png' | wc -l)
  rows=$(sqlite3 "$dir/out/pictures.db" 'SELECT count(*) FROM pictures' 2>/dev/null || echo "?")
  distinct=$(sqlite3 "$dir/out/pictures.db" 'SELECT count(DISTINCT png) FROM pictures' 2>/dev/null || echo "?")
  awk -v w0="$t0" -v w1="$t1" -v u="$u" -v s="$s" -v m="$m" -v l="$lines" -v f="$files" -v r="$rows" -v d="$distinct" 'BEGIN {
    wall = (w1 - w0) / 1e9
    printf "21600 s of audio in %.1f s (%.0f x real time), CPU %.1f s, peak %.1f MB\n", wall, 21600 / wall, u + s, m / 1024
    printf "pictures: %d report lines, %d PNG files, %d log rows (%d distinct files); 72 sent\n", l, f, r, d }'
  sed 's/^/  /' "$dir/err.log"
fi

# UDP: the Robot 36 recording sent to a loopback port at its own pace, 10 ms a datagram, then
# five quiet seconds (the source's silence after three ends the picture); CPU is the decoder's
# user + system time over the time watched.
if wants udp; then
  echo
  echo "== Live UDP: morvik-decode --udp, a Robot 36 recording at 48 kHz at its own pace, 480 samples a datagram"
  dir=$work/udp
  mkdir -p "$dir/out"
  port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "$decode" --udp "$port" --out "$dir/out" >"$dir/run.log" 2>&1 &
  run=$!
  sleep 1
  cpu0=$(awk '{print $14 + $15}' "/proc/$run/stat"); t0=$(date +%s.%N)
  python3 - "$work/rec/robot36-48000.wav" "$port" <<'PY'
import socket, sys, time, wave
w = wave.open(sys.argv[1])
data = w.readframes(w.getnframes())
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
step, start = 960, time.monotonic()
for k, at in enumerate(range(0, len(data), step)):
    pause = start + (k + 1) * 0.01 - time.monotonic()
    if pause > 0:
        time.sleep(pause)
    s.sendto(data[at:at + step], ("127.0.0.1", int(sys.argv[2])))
PY
  sleep 5
  cpu1=$(awk '{print $14 + $15}' "/proc/$run/stat"); t1=$(date +%s.%N)
  rss=$(awk '/VmHWM/ {print $2}' "/proc/$run/status")
  kill -INT "$run"; wait "$run" || true
  hz=$(getconf CLK_TCK)
  awk -v c="$((cpu1 - cpu0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v r="$rss" 'BEGIN {
    printf "%.1f s watched, CPU %.2f s = %.2f %% of one core, peak %.1f MB\n", t1 - t0, c / hz, 100 * c / hz / (t1 - t0), r / 1024 }'
  echo "  pictures: $(ls "$dir/out" | grep -c '\.png$')"
  sed 's/^/  /' "$dir/run.log"
fi
