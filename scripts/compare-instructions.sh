#!/usr/bin/env bash
# Counts the instructions each whole-process benchmark case executes (cachegrind, no cache
# simulation) with two builds of the program, side by side: a figure the machine's load does not
# move, for checking that a change costs no speed.
#   scripts/compare-instructions.sh OLD/morvik NEW/morvik RECORDINGS [RATE...]
# RECORDINGS is a directory written by bench/make_recordings; RATE defaults to 11025 48000.
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 OLD/morvik NEW/morvik RECORDINGS [RATE...]" >&2
  exit 2
fi
old=$(realpath "$1") new=$(realpath "$2") rec=$(realpath "$3")
shift 3
rates=${*:-11025 48000}
work=$(mktemp -d "${TMPDIR:-/tmp}/morvik-instructions-XXXXXX")
trap 'rm -rf "$work"' EXIT

# One case a line: label, then the program's arguments (RECORDINGS and RATE filled in).
cases() {
  local r=$1
  for k in 1 2 3 4 5; do echo "fax $k receive $r|--rx $rec/fax-$k-$r.wav --keys ${k}Srx{enter}"; done
  for k in 1 2 3 4 5 6 7 S; do echo "SSTV $k receive $r|--rx $rec/sstv-$k-$r.wav --keys S${k}Srx{enter}"; done
  echo "fax send $r|--tx tx.wav --tx-rate $r --keys Lsend{enter}T"
  for o in 1 2; do echo "SSTV send $o $r|--tx tx.wav --tx-rate $r --keys SLsend{enter}T$o BENCH"; done
}

count() {  # binary, directory, arguments...
  local bin=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  cp "$rec/send.480" "$rec/send.stv" "$dir/"
  (cd "$dir" && valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
    "$bin" --headless "$@" >/dev/null 2>cg.txt)
  sed -n 's/.*I *refs: *//p' "$dir/cg.txt" | tr -d ,
}

printf "%-22s %16s %16s %8s\n" case old new change
n=0
for r in $rates; do
  while IFS='|' read -r label args; do
    n=$((n + 1))
    # shellcheck disable=SC2086  # the arguments are words
    a=$(count "$old" "$work/old-$n" $args)
    # shellcheck disable=SC2086
    b=$(count "$new" "$work/new-$n" $args)
    awk -v l="$label" -v a="$a" -v b="$b" 'BEGIN { printf "%-22s %16.0f %16.0f %+7.2f%%\n", l, a, b, 100 * (b - a) / a }'
  done < <(cases "$r")
done
