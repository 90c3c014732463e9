#!/bin/bash
# Outside checks with the peer programs Debian packages (an SSTV program and a weather-fax
# program), driven headless by the scripts in PEERS (default /work/shared/peers; its README names
# the packages to install). Nothing of the peers is copied here: this only calls their scripts,
# our programs and bench/peer_compare, and prints the figures as Markdown tables.
#
#   bash scripts/peer-check.sh [part...]
#     ours      our morvik-encode transmissions (every SSTV mode, wefax at IOC 576 and 288)
#               decoded by the peers: error on the test card's flat areas, chart correlation
#     theirs    the peers' transmissions (Robot 36, Martin 1, Scottie 1, PD 120, a chart at
#               IOC 576 and one at 288) decoded by morvik-decode and by the peer, clean and in white noise
#     offair    the off-air recordings in RECORDINGS decoded by both, against their reference
#               decodes
#   (default: all three)
#
# Environment: OUT (work folder for the WAVs and pictures, default /tmp/morvik-peer-check),
# PEERS, RECORDINGS (default /work/shared/recordings), JOBS (peer runs at once, default 4),
# MODES (SSTV modes for "ours", default every mode of --list-modes), FRESH=1 (redo steps whose
# output is already there; by default a step is skipped when its output exists, so an
# interrupted run picks up where it stopped), REDECODE=1 (redo morvik-decode's steps only: figures
# for a changed decoder without waiting for the peers again). The peers' encoders and the fax peer's decoder run
# in real time: "theirs" takes about 10 minutes with JOBS=4, "ours" about 6.
set -u
cd "$(dirname "$0")/.."
ROOT=$(pwd)
OUT=${OUT:-/tmp/morvik-peer-check}
PEERS=${PEERS:-/work/shared/peers}
RECORDINGS=${RECORDINGS:-/work/shared/recordings}
JOBS=${JOBS:-4}
FRESH=${FRESH:-0}
REDECODE=${REDECODE:-0}
BUILD=${BUILD:-build-bench}
SELF="$ROOT/scripts/peer-check.sh"

build() {
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_BUILD_BENCH=ON -DMORVIK_BUILD_TESTS=OFF >/dev/null &&
    cmake --build "$BUILD" -j8 --target peer_compare morvik-encode morvik-decode >/dev/null
}
PC="$ROOT/$BUILD/bench/peer_compare"
ENC="$ROOT/$BUILD/morvik-encode"
DEC="$ROOT/$BUILD/morvik-decode"

# The peers' names of the modes we send them.
qsstv_name() {
  case $1 in
    robot24) echo "Robot 24" ;; robot36) echo "Robot 36" ;; robot72) echo "Robot 72" ;;
    robotbw8) echo "B/W 8" ;; robotbw12) echo "B/W 12" ;;
    scottie1) echo "Scottie 1" ;; scottie2) echo "Scottie 2" ;; scottiedx) echo "Scottie DX" ;;
    martin1) echo "Martin 1" ;; martin2) echo "Martin 2" ;;
    pd50) echo PD50 ;; pd90) echo PD90 ;; pd120) echo PD120 ;; pd160) echo PD160 ;; pd180) echo PD180 ;;
    pd240) echo PD240 ;; pd290) echo PD290 ;; sc2-180) echo "SC2 180" ;;
    p3) echo P3 ;; p5) echo P5 ;; p7) echo P7 ;; avt94) echo AVT94 ;;
    *) return 1 ;;
  esac
}

todo() { [ "$FRESH" = 1 ] || [ ! -s "$1" ]; }
todo_ours() { [ "$REDECODE" = 1 ] || todo "$1"; }
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

# ---- single steps, run in parallel through xargs ----

# our transmission of MODE decoded by the SSTV peer (VIS, Auto)
step_ours_sstv() {
  local m=$1 d="$OUT/ours"
  todo "$d/$m.wav" && { "$PC" card "$m" "$OUT/cards/$m.png" && "$ENC" --mode "$m" "$OUT/cards/$m.png" "$d/$m.wav" >/dev/null || return; }
  if todo "$d/$m.qsstv.log"; then
    sox -q "$d/$m.wav" "$d/$m-pad.wav" pad 0 10
    QS_QUIET=1 "$PEERS/qsstv_decode.sh" "$d/$m-pad.wav" "$d/$m.qsstv.png" >"$d/$m.qsstv.log" 2>&1
    echo "rc=$?" >>"$d/$m.qsstv.log"
    rm -f "$d/$m-pad.wav"
  fi
}

# our chart at IOC decoded by the fax peer (real time)
step_ours_fax() {
  local ioc=$1 d="$OUT/ours"
  todo "$OUT/cards/chart$ioc.png" && "$PC" chart "$ioc" 300 "$OUT/cards/chart$ioc.png"
  todo "$d/wefax$ioc.wav" && { "$ENC" --mode wefax --ioc "$ioc" "$OUT/cards/chart$ioc.png" "$d/wefax$ioc.wav" >/dev/null || return; }
  if todo "$d/wefax$ioc.fldigi.log"; then
    FL_QUIET=1 "$PEERS/fldigi_wefax_decode.sh" "$d/wefax$ioc.wav" "$d/wefax$ioc.fldigi.png" "WEFAX$ioc" \
      >"$d/wefax$ioc.fldigi.log" 2>&1
    echo "rc=$?" >>"$d/wefax$ioc.fldigi.log"
  fi
}

# a peer transmission of MODE (an SSTV mode or wefax576), real time
step_peer_encode() {
  local m=$1 d="$OUT/peer"
  todo "$d/$m.wav" || return 0
  if [ "${m#wefax}" != "$m" ]; then
    local ioc=${m#wefax}
    todo "$OUT/cards/chart$ioc.png" && "$PC" chart "$ioc" 300 "$OUT/cards/chart$ioc.png"
    FL_QUIET=1 "$PEERS/fldigi_wefax_encode.sh" "$OUT/cards/chart$ioc.png" "$d/$m.wav" "WEFAX$ioc" 48000 >"$d/$m.enc.log" 2>&1
  else
    "$PC" card "$m" "$OUT/cards/$m.png"
    QS_QUIET=1 "$PEERS/qsstv_encode.sh" "$OUT/cards/$m.png" "$d/$m.wav" "$(qsstv_name "$m")" >"$d/$m.enc.log" 2>&1
  fi
}

# a peer transmission in condition COND (clean, 10dB, 5dB) decoded by the peer and by us
step_peer_decode() {
  local m=$1 cond=$2 d="$OUT/peer" seed
  local wav="$d/$m-$cond.wav"
  [ -s "$d/$m.wav" ] || return 0
  if todo "$wav"; then
    case $cond in
      clean) cp "$d/$m.wav" "$wav" ;;
      *) seed=$(( ${#m} * 100 + ${cond%dB} )); "$PC" noise "$d/$m.wav" "${cond%dB}" "$seed" "$wav" ;;
    esac
  fi
  # ours, automatic; forced to the mode when nothing of the right mode was found
  if todo_ours "$d/$m-$cond.morvik.log"; then
    local mode=$m; [ "${m#wefax}" != "$m" ] && mode=wefax
    rm -rf "$d/$m-$cond.morvik"; mkdir -p "$d/$m-$cond.morvik"
    "$DEC" --out "$d/$m-$cond.morvik" "$wav" >"$d/$m-$cond.morvik.log" 2>&1
    local png; png=$(ls "$d/$m-$cond.morvik/"*-"$mode".png 2>/dev/null | head -n1)
    if [ -z "$png" ]; then
      echo "auto: nothing in $mode; forced:" >>"$d/$m-$cond.morvik.log"
      "$DEC" --mode "$mode" --out "$d/$m-$cond.morvik" "$wav" >>"$d/$m-$cond.morvik.log" 2>&1
      png=$(ls "$d/$m-$cond.morvik/"*-"$mode".png 2>/dev/null | head -n1)
      [ -n "$png" ] && echo forced >"$d/$m-$cond.morvik.forced"
    fi
    [ -n "$png" ] && cp "$png" "$d/$m-$cond.morvik.png"
  fi
  # the peer: SSTV in Auto (then forced), fax as its default receiver
  if todo "$d/$m-$cond.peer.log"; then
    if [ "${m#wefax}" != "$m" ]; then
      FL_QUIET=1 "$PEERS/fldigi_wefax_decode.sh" "$wav" "$d/$m-$cond.peer.png" "WEFAX${m#wefax}" >"$d/$m-$cond.peer.log" 2>&1
      echo "rc=$?" >>"$d/$m-$cond.peer.log"
    else
      sox -q "$wav" "$d/$m-$cond-pad.wav" pad 0 10
      QS_QUIET=1 "$PEERS/qsstv_decode.sh" "$d/$m-$cond-pad.wav" "$d/$m-$cond.peer.png" >"$d/$m-$cond.peer.log" 2>&1
      local rc=$?
      echo "rc=$rc" >>"$d/$m-$cond.peer.log"
      if [ $rc != 0 ]; then
        QS_QUIET=1 "$PEERS/qsstv_decode.sh" "$d/$m-$cond-pad.wav" "$d/$m-$cond.peer.png" "$(qsstv_name "$m")" \
          >>"$d/$m-$cond.peer.log" 2>&1 && echo forced >"$d/$m-$cond.peer.forced"
        echo "rc=$?" >>"$d/$m-$cond.peer.log"
      fi
      rm -f "$d/$m-$cond-pad.wav"
    fi
  fi
}

# an off-air recording decoded by both
step_offair() {
  local name=$1 d="$OUT/offair" wav="$RECORDINGS/$1.wav"
  if todo_ours "$d/$name.morvik.log"; then
    rm -rf "$d/$name.morvik"; mkdir -p "$d/$name.morvik"
    "$DEC" --out "$d/$name.morvik" "$wav" >"$d/$name.morvik.log" 2>&1
    local png; png=$(ls "$d/$name.morvik/"*.png 2>/dev/null | head -n1)
    [ -n "$png" ] && cp "$png" "$d/$name.morvik.png"
  fi
  if todo "$d/$name.peer.log"; then
    sox -q "$wav" "$d/$name-pad.wav" pad 0 10
    QS_QUIET=1 "$PEERS/qsstv_decode.sh" "$d/$name-pad.wav" "$d/$name.peer.png" >"$d/$name.peer.log" 2>&1
    echo "rc=$?" >>"$d/$name.peer.log"
    rm -f "$d/$name-pad.wav"
  fi
}

# ---- parts ----

sstv_modes() {
  if [ -n "${MODES:-}" ]; then echo $MODES; return; fi
  "$DEC" --list-modes | awk '{print $1}' | grep -v -e '^NAME$' -e '^wefax$' -e '^morvik-fax$'
}

# "R36 7.6" from the SSTV peer's log (the tag of the mode it saw), or "-"
peer_tag() { grep -m1 -E '^[A-Za-z0-9/_-]+ [0-9.]+$' "$1" 2>/dev/null | awk '{print $1}' || true; }

part_ours() {
  mkdir -p "$OUT/cards" "$OUT/ours"
  { for m in $(sstv_modes); do echo "sstv $m"; done; echo "fax 576"; echo "fax 288"; } |
    xargs -P "$JOBS" -L 1 bash "$SELF" _step_ours
  echo
  echo "Our transmissions (morvik-encode, 48 kHz) decoded by the SSTV peer in Auto: mean absolute RGB error"
  echo "(of 255) on the test card's flat areas, as placed and at the best shift (x,y)."
  echo
  echo "| mode | peer saw | size | error as placed | error at best shift | shift |"
  echo "|---|---|---|---|---|---|"
  for m in $(sstv_modes); do
    local tag s
    tag=$(peer_tag "$OUT/ours/$m.qsstv.log")
    if [ -s "$OUT/ours/$m.qsstv.png" ]; then
      s=$("$PC" score "$m" "$OUT/ours/$m.qsstv.png")
      echo "| $m | ${tag:--} | $(field size "$s") | $(field placed "$s") | $(field best "$s") | $(field shift "$s") |"
    else
      echo "| $m | no picture | | | | |"
    fi
  done
  echo
  echo "Our charts (IOC 576 and 288, 120 lpm, 300 lines) decoded by the fax peer: correlation with the"
  echo "sent chart at the best line start and first row, as received and with the peer's slant taken"
  echo "out (its line period against ours, in ppm); lines a row: 2 when the peer's receiver ran at half"
  echo "the line rate."
  echo
  echo "| chart | peer's picture | lines a row | correlation | deslanted | peer's slant | line start shift |"
  echo "|---|---|---|---|---|---|---|"
  for ioc in 576 288; do
    local s
    if [ -s "$OUT/ours/wefax$ioc.fldigi.png" ]; then
      s=$("$PC" corr "$OUT/cards/chart$ioc.png" "$OUT/ours/wefax$ioc.fldigi.png")
      echo "| IOC $ioc | $(field size "$s") | $(field fold "$s") | $(field corr "$s") | $(field corr_deslanted "$s") |" \
        "$(field slant_ppm "$s") ppm | $(sed -n 's/.*shift=\([^ ]*\) px (\([^)]*\)).*/\1 px (\2)/p' <<<"$s") |"
    else
      echo "| IOC $ioc | no picture | | | | | |"
    fi
  done
}

THEIRS_MODES="robot36 martin1 scottie1 pd120"
THEIRS_FAX="wefax576 wefax288"
CONDS="clean 10dB 5dB"

part_theirs() {
  mkdir -p "$OUT/cards" "$OUT/peer"
  for m in $THEIRS_MODES $THEIRS_FAX; do echo "$m"; done | xargs -P "$JOBS" -L 1 bash "$SELF" _step_peer_encode
  for m in $THEIRS_MODES $THEIRS_FAX; do for c in $CONDS; do echo "$m $c"; done; done |
    xargs -P "$JOBS" -L 1 bash "$SELF" _step_peer_decode
  echo
  echo "The SSTV peer's transmissions (48 kHz), clean and with white noise at 10 and 5 dB SNR in 3 kHz,"
  echo "decoded by morvik-decode and by the peer itself (both automatic; \"forced\": nothing was found"
  echo "automatically, so the mode was given): mean absolute RGB error on the flat areas, as placed"
  echo "(best shift in brackets)."
  echo
  echo "| mode | condition | morvik-decode | peer |"
  echo "|---|---|---|---|"
  local m c
  for m in $THEIRS_MODES; do
    for c in $CONDS; do
      echo "| $m | $c | $(sstv_cell "$m" "$c" morvik) | $(sstv_cell "$m" "$c" peer) |"
    done
  done
  echo
  echo "The fax peer's charts (120 lpm, 300 lines) decoded by both: correlation with the sent chart"
  echo "as received, then with any slant taken out and the picture's size."
  echo
  echo "| chart | condition | morvik-decode | peer |"
  echo "|---|---|---|---|"
  for m in $THEIRS_FAX; do
    for c in $CONDS; do
      echo "| IOC ${m#wefax} | $c | $(fax_cell "$m" "$c" morvik) | $(fax_cell "$m" "$c" peer) |"
    done
  done
}

sstv_cell() {
  local base="$OUT/peer/$1-$2.$3" s f=""
  [ -e "$base.forced" ] && f=" forced"
  [ -s "$base.png" ] || { echo "no picture"; return; }
  s=$("$PC" score "$1" "$base.png")
  echo "$(field placed "$s") ($(field best "$s"))$f"
}

fax_cell() {
  local base="$OUT/peer/$1-$2.$3" s
  [ -s "$base.png" ] || { echo "no chart"; return; }
  s=$("$PC" corr "$OUT/cards/chart${1#wefax}.png" "$base.png")
  echo "$(field corr "$s") ($(field corr_deslanted "$s"), $(field size "$s"))"
}

part_offair() {
  mkdir -p "$OUT/offair"
  local names; names=$(cd "$RECORDINGS" && ls *.wav | sed 's/\.wav$//')
  for n in $names; do echo "$n"; done | xargs -P "$JOBS" -L 1 bash "$SELF" _step_offair
  echo
  echo "Off-air recordings decoded by morvik-decode and by the SSTV peer, against the reference decode"
  echo "that comes with each: mean absolute RGB error over the picture, the error left after a"
  echo "straight-line fit of each component (levels and tuning corrections apart), luminance"
  echo "correlation, at the best shift."
  echo
  echo "| recording | decoder | mode | error | after fit | luminance correlation | shift |"
  echo "|---|---|---|---|---|---|---|"
  local n who s mode
  for n in $names; do
    for who in morvik peer; do
      if [ "$who" = morvik ]; then
        mode=$(awk 'NR==1{print $3}' "$OUT/offair/$n.morvik.log")
      else
        mode=$(peer_tag "$OUT/offair/$n.peer.log")
      fi
      if [ -s "$OUT/offair/$n.$who.png" ]; then
        s=$("$PC" compare "$RECORDINGS/$n.ref.png" "$OUT/offair/$n.$who.png")
        echo "| $n | $who | ${mode:--} | $(field mean_abs "$s") | $(field fitted_abs "$s") | $(field luma_corr "$s") |" \
          "$(field shift "$s") |"
      else
        echo "| $n | $who | no picture | | | | |"
      fi
    done
  done
}

case ${1:-} in
  _step_ours) shift; if [ "$1" = sstv ]; then step_ours_sstv "$2"; else step_ours_fax "$2"; fi; exit ;;
  _step_peer_encode) step_peer_encode "$2"; exit ;;
  _step_peer_decode) step_peer_decode "$2" "$3"; exit ;;
  _step_offair) step_offair "$2"; exit ;;
esac

export OUT PEERS RECORDINGS FRESH REDECODE BUILD
build || { echo "peer-check: build failed" >&2; exit 1; }
[ -x "$PEERS/qsstv_decode.sh" ] || { echo "peer-check: no peer scripts in $PEERS" >&2; exit 2; }
parts=${*:-ours theirs offair}
for p in $parts; do
  case $p in
    ours) part_ours ;; theirs) part_theirs ;; offair) part_offair ;;
    *) echo "peer-check: unknown part $p (ours, theirs, offair)" >&2; exit 2 ;;
  esac
done
