#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ (the project's RelWithDebInfo flags), writes the
# recordings from the test tree's generators and prints the benchmark figures.
#   scripts/bench.sh                  everything: whole inner live window pictures serve
#   scripts/bench.sh whole live       only those parts
#   RUNS=9 scripts/bench.sh whole     more runs per whole-process case (median), default 5
#   AGAINST=old/morvik scripts/bench.sh whole   another build measured beside this one
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_BUILD_BENCH=ON -DMORVIK_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"${JOBS:-8}" --target morvik make_recordings whole_process inner_pieces frame_probe >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/morvik-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

parts=${*:-whole inner live window pictures serve}
wants() { [[ " $parts " == *" $1 "* ]]; }

"$BUILD"/bench/make_recordings "$work/recordings" 11025 48000
if wants whole; then
  echo "== Whole process: headless run from recording to saved picture (sends: picture to WAV)"
  "$BUILD"/bench/whole_process "$BUILD"/morvik "$work/recordings" --runs "${RUNS:-5}" \
    ${AGAINST:+--against "$AGAINST"}
fi
if wants pictures; then
  echo
  echo "== Picture programs: morvik-encode and morvik-convert, whole process"
  cmake --build "$BUILD" -j"${JOBS:-8}" --target morvik-encode morvik-convert >/dev/null
  bash bench/picture_programs.sh "$BUILD"
fi
if wants serve; then
  echo
  echo "== The gallery's server: viewers, the pictures API over 10,000 pictures, decoding beside 200 viewers"
  cmake --build "$BUILD" -j"${JOBS:-8}" --target morvik-decode >/dev/null
  bash bench/serve_load.sh "$BUILD"
fi
if wants inner; then
  echo
  echo "== Inner pieces (Google Benchmark; x_real_time = seconds of audio per second of CPU)"
  "$BUILD"/bench/inner_pieces --benchmark_min_time="${MIN_TIME:-0.2}"
fi

# ---- live reception and the window, each against private servers it starts and ends ----------

# Live: a private sound server with a null sink; the 36-s Robot picture played into the sink is
# received from its monitor with key 2. CPU is the run's user + system time over its wall time.
live_reception() {
  local dir=$work/live
  mkdir -p "$dir/run" "$dir/home"
  (
    cd "$dir"
    export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home SDL_AUDIODRIVER=pulseaudio
    unset PULSE_SERVER PULSE_SINK PULSE_SOURCE
    pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
      --load="module-null-sink sink_name=testsink rate=48000" --load="module-native-protocol-unix" >pulse.log 2>&1 &
    local pulse=$!
    trap 'kill "$pulse" 2>/dev/null' EXIT  # whatever fails below, the server goes
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    TIMEFORMAT="%R %U %S"
    { time "$root/$BUILD/morvik" --headless --rx-device=testsink.monitor --keys "S2Srx{enter}" >run.log 2>&1; } 2>time.txt &
    local run=$!
    sleep 1
    paplay --device=testsink "$work/recordings/sstv-2-48000.wav"
    wait "$run"
    read -r wall user sys <time.txt
    if [ -s rx.stv ]; then
      awk -v w="$wall" -v u="$user" -v s="$sys" \
        'BEGIN { printf "SSTV 2 from testsink.monitor at 48000 Hz: %.1f s, CPU %.2f s = %.1f %% of one core\n", w, u + s, 100 * (u + s) / w }'
    else
      echo "SSTV 2 from testsink.monitor: FAILED (no picture saved; see $dir/run.log)"
    fi
  )
}

# Window: a private X server; a reception from a recording paced at real time (`keys` start it),
# the abort key typed into the window `after` seconds, then 5 s in the menu the abort leads to, and
# `quit` typed to end the program. The frame probe (preloaded) times the frames presented and
# the abort key's way through the program.
window_reception() {
  local label=$1 recording=$2 keys=$3 quit=$4 after=$5
  local dir=$work/window-${label// /-}
  mkdir -p "$dir"
  (
    cd "$dir"
    exec 5>display.txt
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >xvfb.log 2>&1 &
    local xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null' EXIT  # whatever fails below, the server goes
    exec 5>&-
    for _ in $(seq 100); do [ -s display.txt ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 display.txt)"
    MORVIK_FRAME_PROBE=$dir/probe.txt LD_PRELOAD=$root/$BUILD/bench/frame_probe.so SDL_VIDEODRIVER=x11 \
      "$root/$BUILD/morvik" --rx "$work/recordings/$recording" --keys "$keys" >run.log 2>&1 &
    local run=$!
    local window
    window=$(timeout 20 xdotool search --sync --name '^morvik$' | head -n1) || true
    if [ -z "$window" ]; then
      echo "$label in the window: FAILED (no window; see $dir/run.log)"
      kill "$run" 2>/dev/null
      return
    fi
    local cpu0 cpu1 cpu2 sent hz
    sleep $((after - 10))
    cpu0=$(awk '{print $14 + $15}' "/proc/$run/stat")
    sleep 10
    cpu1=$(awk '{print $14 + $15}' "/proc/$run/stat")
    sent=$(date +%s.%N)
    xdotool windowfocus --sync "$window" type a
    sleep 5
    cpu2=$(awk '{print $14 + $15}' "/proc/$run/stat")
    xdotool windowfocus --sync "$window" type "$quit"
    wait "$run"
    hz=$(getconf CLK_TCK)
    if [ -s probe.txt ]; then
      eval "$(tr ' ' '\n' <probe.txt)"
      # shellcheck disable=SC2154  # fps, longest_gap_ms, abort_seen, idle_after_abort come from the probe
      awk -v label="$label" -v fps="$fps" -v gap="$longest_gap_ms" -v sent="$sent" -v seen="$abort_seen" \
        -v idle="$idle_after_abort" -v busy="$((cpu1 - cpu0))" -v rest="$((cpu2 - cpu1))" -v hz="$hz" 'BEGIN {
          printf "%s, paced: %.1f frames a second over the 10 s before the abort, longest gap %.0f ms\n", label, fps, gap
          printf "  CPU while receiving %.0f %% of one core; in the menu afterwards %.1f %%\n", 100 * busy / hz / 10, 100 * rest / hz / 5
          printf "  abort key: taken %.1f ms after it was typed, engine returned %.1f ms later\n", 1e3 * (seen - sent), 1e3 * (idle - seen)
        }'
    else
      echo "$label in the window: FAILED (no probe figures; see $dir/run.log)"
    fi
  )
}

root=$(pwd)
if wants live; then
  echo
  echo "== Live reception (private PulseAudio null sink)"
  if command -v pulseaudio >/dev/null && command -v paplay >/dev/null; then live_reception; else echo "skipped: pulseaudio or paplay missing"; fi
fi
if wants window; then
  echo
  echo "== Window front end (private Xvfb)"
  if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    window_reception "SSTV 2" sstv-2-48000.wav S2 qqq 12
    # The start signal and the phasing wait draw nothing for 12 s; lines come after them.
    window_reception "fax 1" fax-1-48000.wav 1 qq 30
  else
    echo "skipped: Xvfb or xdotool missing"
  fi
fi
