#!/usr/bin/env bash
# Runs one scripted series of headless sessions that visits every menu with two builds of the
# program and compares, byte for byte, everything they leave behind: the screens at every key
# wait (--snapshot-dir), the final screen (--snapshot), the saved pictures, working and recall
# files, the --tx WAVs, the output and the exit status of every session.
#   scripts/compare-behaviour.sh OLD/morvik NEW/morvik RECORDINGS
# RECORDINGS is a directory written by bench/make_recordings (11,025 Hz files are used).
# Exit status 0 when both builds left the same bytes everywhere.
set -euo pipefail
# The load dialogs print the current directory and the disk's free bytes: each build runs in the
# same directory on a fresh memory file system of the same size (mounted in a mount namespace of
# its own), so both read the same.
stage=/tmp/morvik-compare-stage
if [ "${1:-}" = --in-namespace ]; then
  shift
  mount -t tmpfs -o size=256m tmpfs "$stage"
  exec bash "$0" --run "$@"
fi
if [ $# -ne 3 ] && [ "${1:-}" != --run ]; then
  echo "usage: $0 OLD/morvik NEW/morvik RECORDINGS" >&2
  exit 2
fi
run_mode=
if [ "$1" = --run ]; then
  run_mode=1
  shift
fi
old=$(realpath "$1") new=$(realpath "$2") rec=$(realpath "$3")
[ -n "$run_mode" ] || work=$(mktemp -d "${TMPDIR:-/tmp}/morvik-compare-XXXXXX")
[ -n "$run_mode" ] || [ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# A 640 x 480 screen capture in 16 colours and its palette, for the capture conversion.
make_capture() {
  python3 - "$1" <<'EOF'
import sys
base = sys.argv[1]
with open(base + ".raw", "wb") as f:
    f.write(bytes((x // 40 + y // 30) % 16 for y in range(480) for x in range(640)))
with open(base + ".plt", "wb") as f:
    f.write(bytes(7) + bytes((k * 4 + 3) % 64 for k in range(16) for _ in range(3)) + bytes(728 - 7 - 48))
EOF
}

# One session a line: its options, then the key script after a bar. Later sessions use the files
# earlier ones saved. All run at 12:00 so the clock line reads the same.
sessions() {
  cat <<EOF
|q
|T{+2}C{+200}xCQ
|CSG{+1}x{+70}QFq{enter}Q
--rx $rec/fax-1-11025.wav|1Sfax1{enter}CSfax1c{enter}QRQLfax1{enter}QQ
--rx $rec/fax-2-11025.wav|2Sfax2{enter}QQ
--rx $rec/fax-3-11025.wav|3Sfax3{enter}QQ
--rx $rec/fax-4-11025.wav|4Sfax4{enter}QQ
--rx $rec/fax-5-11025.wav|5Sfax5{enter}QQ
--tx tx-fax.wav|Lfax1{enter}TQQ
--tx tx-ref.wav --port 3BC|C{+6}Q
--rx $rec/sstv-1-48000.wav --port 278|T{+3}xQ
--rx $rec/sstv-1-11025.wav|S1Ss1{enter}QQ
--rx $rec/sstv-2-11025.wav|S2Ss2{enter}QQ
--rx $rec/sstv-3-11025.wav|S3Ss3{enter}QQ
--rx $rec/sstv-4-11025.wav|S4Ss4{enter}QQ
--rx $rec/sstv-5-11025.wav|S5Ss5{enter}QQ
--rx $rec/sstv-6-11025.wav|S6Ss6{enter}QQ
--rx $rec/sstv-7-11025.wav|S7Ss7{enter}QQ
--rx $rec/sstv-S-11025.wav|SSSsS{enter}QQ
--rx $rec/sstv-2-11025.wav|ST{+3}xG{+1}xQQ
|CSLs2{enter}C+++B---WSs2c{enter}RQQ
|CSLs2{enter}RADDAAQYQRUUDQNQLs2{enter}RAQNSs2r{enter}QQ
--tx tx-sstv.wav w1xyz|SLs1{enter}T1T2TQQQQ
--tx tx-cal.wav --tx-rate 11025|SCS{+2}QCB{+1}QCW{+1}QCQQQ
|CSFfax1{enter}Ffax2{enter}qRQQ
|CFcap{enter}capfax{enter}64{enter}Fcap{enter}capfax2{enter}x{enter}200{enter}qQ
|CLcapfax{enter}QQ
--speed 0 --time 23:59:58|CSR{+5}QQ
|CLnosuch{enter}QSLnosuch{enter}QQ
--rx $rec/fax-1-11025.wav|1{+30}aSfaxa{enter}QQ
--rx $rec/fax-5-11025.wav|5{+60}aQQ
--rx $rec/sstv-5-11025.wav|S5{+40}aSs5a{enter}QQ
--rx $rec/sstv-7-11025.wav|S7{+50}aQQ
--rx $rec/sstv-S-11025.wav|SS{+20}aQQ
--tx tx-abort.wav|SLs1{enter}T2{+12}aQQQLfax1{enter}T{+40}aQQ
EOF
}

run_all() {
  local bin=$1 dir=$2
  (
    cd "$dir"
    cp "$rec/send.480" send.480
    cp "$rec/send.stv" send.stv
    make_capture cap
    local n=0
    while IFS='|' read -r opts keys; do
      n=$((n + 1))
      local tag
      tag=$(printf "%02d" "$n")
      local status=0
      # shellcheck disable=SC2086  # the options are words
      "$bin" --headless --time 12:00 $opts --keys "$keys" --snapshot-dir "shots-$tag" \
        --snapshot "final-$tag.png" >"out-$tag.txt" 2>"err-$tag.txt" || status=$?
      echo "$status" >"status-$tag.txt"
    done < <(sessions)
  )
}

if [ -n "$run_mode" ]; then  # here $old is the program, $new where the results go
  run_all "$old" "$stage"
  cp -a "$stage/." "$new/"  # before the namespace and its file system end
  exit 0
fi
mkdir -p "$stage"
for side in old new; do
  bin=$old
  [ $side = new ] && bin=$new
  mkdir -p "$work/$side"
  unshare --mount --map-root-user bash "$0" --in-namespace "$bin" "$work/$side" "$rec"
done

files=$(cd "$work/old" && find . -type f | wc -l)
shots=$(cd "$work/old" && find . -path '*/shots-*' -type f | wc -l)
wavs=$(cd "$work/old" && find . -name 'tx-*.wav' -type f | wc -l)
saved=$(cd "$work/old" && find . -maxdepth 1 -type f \( -name '*.480' -o -name '*.stv' -o -name 'r.*' \) | wc -l)
sessions_run=$(sessions | wc -l)
echo "sessions: $sessions_run; files left by the old build: $files ($shots screens, $wavs --tx WAVs, $saved pictures)"
sed -n 's/^/  old exit statuses: /p' <(cat "$work"/old/status-*.txt | tr '\n' ' '; echo)
if diff -r "$work/old" "$work/new" >"$work/diff.txt"; then
  echo "identical: every file of both runs matches byte for byte"
else
  echo "DIFFERENT:"
  cat "$work/diff.txt"
  exit 1
fi
