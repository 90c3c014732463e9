#!/bin/bash
# morvik-decode beside the SSTV peer (a Debian package, driven headless by the scripts in PEERS;
# their README names the packages) on the same recordings: per mode and channel condition, the pictures found,
# the median error on the test card's flat areas, the median SSIM of the luminance and the
# largest share of saturated colour where none was sent; a Markdown table and a PNG plot (gnuplot,
# Debian's gnuplot-nox, installed through scripts/install-deps.sh).
#
#   bash scripts/sstv-peer-bench.sh [record] [peer] [ours] [table]     (default: all four)
#
#   record  the recordings (bench/sstv_peer_bench): MODES x CONDITIONS x SEEDS, and B/W 8 text
#           pages x BW_CONDITIONS
#   peer    each decoded by the peer (mode from its header), JOBS at once; kept between runs
#   ours    each decoded by morvik-decode of BUILD into ours-TAG/
#   table   scores, OUT/table-TAG.md and OUT/plot-TAG.png (PLOT=path to write it elsewhere)
#
# Environment: OUT (default /tmp/morvik-sstv-peer-bench), PEERS (default /work/shared/peers),
# BUILD (default build-bench), TAG (default now), BEFORE (the TAG of an earlier `ours` run to
# show beside it), JOBS (default 4), SEEDS (default 2), MODES, CONDITIONS (comma-separated),
# BW_CONDITIONS. The recordings and the peer's decodes stay in OUT,
# so a changed decoder is measured again with `ours table` alone.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${OUT:-/tmp/morvik-sstv-peer-bench}
PEERS=${PEERS:-/work/shared/peers}
BUILD=${BUILD:-build-bench}
TAG=${TAG:-now}
JOBS=${JOBS:-4}
SEEDS=${SEEDS:-2}
MODES=${MODES:-robot36 martin1 scottie1 pd120}
CONDITIONS=${CONDITIONS:-clean,white 10,white 5,white 0,white -3,moderate 15,moderate 10,poor 15,poor 10,flutter 15,crashes 10,carrier 15,offset 12,fm}
BW_CONDITIONS=${BW_CONDITIONS:-clean,white 10,late}
PLOT=${PLOT:-$OUT/plot-$TAG.png}
parts=${*:-record peer ours table}

cd "$ROOT" || exit 1
bash scripts/install-deps.sh gnuplot-nox >/dev/null || exit 1
if [ ! -x "$BUILD/bench/sstv_peer_bench" ] || [ ! -x "$BUILD/morvik-decode" ] || [[ $parts == *record* ]]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_BUILD_BENCH=ON -DMORVIK_BUILD_TESTS=OFF >/dev/null &&
    cmake --build "$BUILD" -j4 --target sstv_peer_bench morvik-decode >/dev/null || exit 1
fi
PB="$ROOT/$BUILD/bench/sstv_peer_bench"
DEC="$ROOT/$BUILD/morvik-decode"
mkdir -p "$OUT/rec" "$OUT/peer" "$OUT/ours-$TAG"
export OUT PEERS PB DEC TAG

# The recordings, one a line: MODE|CONDITION|SEED|NAME
cases() {
  local m c s
  IFS=, read -ra conds <<<"$CONDITIONS"
  IFS=, read -ra bwconds <<<"$BW_CONDITIONS"
  for m in $MODES; do
    for c in "${conds[@]}"; do
      for s in $(seq 1 "$SEEDS"); do echo "$m|$c|$s|$m-${c// /_}-$s"; done
    done
  done
  for c in "${bwconds[@]}"; do
    for s in $(seq 1 "$SEEDS"); do echo "robotbw8|$c|$s|robotbw8-${c// /_}-$s"; done
  done
}

peer_tag() {
  case $1 in robot36) echo R36 ;; martin1) echo M1 ;; scottie1) echo S1 ;; pd120) echo PD120 ;;
    robotbw8) echo BW8 ;; *) echo "?" ;; esac
}
export -f peer_tag

one_record() {
  IFS='|' read -r m c s n <<<"$1"
  [ -s "$OUT/rec/$n.wav" ] || "$PB" record "$m" "$c" "$s" "$OUT/rec/$n.wav" "$OUT/rec/$n.sent.png"
}
one_peer() {
  IFS='|' read -r m c s n <<<"$1"
  [ -s "$OUT/peer/$n.log" ] && return 0
  QS_QUIET=1 "$PEERS/qsstv_decode.sh" "$OUT/rec/$n.wav" "$OUT/peer/$n.png" >"$OUT/peer/$n.log.tmp" 2>/dev/null
  echo "rc=$?" >>"$OUT/peer/$n.log.tmp"
  mv "$OUT/peer/$n.log.tmp" "$OUT/peer/$n.log"
}
one_ours() {
  IFS='|' read -r m c s n <<<"$1"
  local d="$OUT/ours-$TAG/$n"
  rm -rf "$d" && mkdir -p "$d"
  "$DEC" --json --out "$d" "$OUT/rec/$n.wav" >"$d/report.json" 2>"$d/stderr"
}
# decoder|mode|condition|seed|found|reports|flat|ssim|saturated
one_score() {
  IFS='|' read -r m c s n <<<"$1"
  local sent="$OUT/rec/$n.sent.png" png line reports found from=""
  # entered partway: only the rows the recording carried (and a margin) are scored
  [ "$c" = late ] && from=0.42
  # ours: the first picture in the mode sent; the pictures reported besides count too
  reports=$(grep -c '"mode"' "$OUT/ours-$TAG/$n/report.json" 2>/dev/null)
  png=$(grep "\"mode\":\"$m\"" "$OUT/ours-$TAG/$n/report.json" 2>/dev/null | head -1 | sed -n 's/.*"png":"\([^"]*\)".*/\1/p')
  found=0 line=""
  [ -n "$png" ] && line=$("$PB" score "$m" "$sent" "$png" $from) && found=1
  echo "ours|$m|$c|$s|$found|${reports:-0}|$(sc flat "$line")|$(sc ssim "$line")|$(sc saturated "$line")"
  # the peer: its picture when it named the mode sent
  found=0 line=""
  if [ "$(head -1 "$OUT/peer/$n.log" 2>/dev/null | cut -d' ' -f1)" = "$(peer_tag "$m")" ] && [ -s "$OUT/peer/$n.png" ]; then
    line=$("$PB" score "$m" "$sent" "$OUT/peer/$n.png" $from) && found=1
  fi
  echo "peer|$m|$c|$s|$found|$found|$(sc flat "$line")|$(sc ssim "$line")|$(sc saturated "$line")"
}
sc() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
export -f one_record one_peer one_ours one_score sc

run() { cases | tr '\n' '\0' | xargs -0 -P "$1" -I{} bash -c "$2 \"\$1\"" _ {}; }

[[ $parts == *record* ]] && run "$JOBS" one_record
[[ $parts == *peer* ]] && run "$JOBS" one_peer
[[ $parts == *ours* ]] && run "$JOBS" one_ours
if [[ $parts == *table* ]]; then
  run "$JOBS" one_score >"$OUT/scores-$TAG.txt"
  before_scores=""
  [ -n "${BEFORE:-}" ] && before_scores="$OUT/scores-$BEFORE.txt"
  python3 - "$OUT/scores-$TAG.txt" "$OUT/table-$TAG.md" "$OUT/plot-$TAG.dat" "$CONDITIONS,$BW_CONDITIONS" \
    "$before_scores" <<'EOF'
import sys, statistics

def load(path, rename=None):
    rows = [l.rstrip('\n').split('|') for l in open(path) if l.count('|') == 8]
    if rename:
        rows = [[rename] + r[1:] for r in rows if r[0] == 'ours']
    return rows

rows = load(sys.argv[1])
if sys.argv[5]:
    rows += load(sys.argv[5], 'before')
groups = {}
for dec, m, c, s, found, reports, flat, ssim, sat in rows:
    g = groups.setdefault((m, c), {}).setdefault(dec, {'n': 0, 'found': 0, 'extra': 0, 'flat': [], 'ssim': [], 'sat': []})
    g['n'] += 1
    g['found'] += int(found)
    g['extra'] += max(0, int(reports) - int(found))
    if found == '1':
        g['flat'].append(float(flat)); g['ssim'].append(float(ssim)); g['sat'].append(float(sat))
med = lambda v, f: f % statistics.median(v) if v else '-'
def cell(g):
    if not g: return '- | - | - | -'
    extra = f" (+{g['extra']})" if g['extra'] else ''
    return f"{g['found']}/{g['n']}{extra} | {med(g['flat'], '%.1f')} | {med(g['ssim'], '%.3f')} | " + (
        '%.2f' % max(g['sat']) if g['sat'] else '-')
order = {}
for c in sys.argv[4].split(','):
    order.setdefault(c, len(order))
decoders = (['before'] if sys.argv[5] else []) + ['ours', 'peer']
names = {'before': 'ours before', 'ours': 'ours', 'peer': 'peer'}
with open(sys.argv[2], 'w') as out:
    out.write('| condition | mode | ' + ' | '.join(f'{names[d]}: found | error | SSIM | sat. %' for d in decoders) + ' |\n')
    out.write('|---|---|' + '---|---|---|---|' * len(decoders) + '\n')
    for (m, c) in sorted(groups, key=lambda k: (order.get(k[1], 99), k[0])):
        g = groups[(m, c)]
        out.write(f"| {c} | {m} | " + ' | '.join(cell(g.get(d)) for d in decoders) + ' |\n')
# The plot's data: colour modes pooled, per SNR: found share (%) and median flat error, white
# noise and moderate fading, for each decoder (ours, the peer's, ours before when given).
with open(sys.argv[3], 'w') as out:
    for dec in ('ours', 'peer', 'before'):
        for series, kinds in (('white', {'clean': 30, 'white 10': 10, 'white 5': 5, 'white 0': 0, 'white -3': -3}),
                              ('moderate', {'moderate 15': 15, 'moderate 10': 10})):
            out.write(f'# {series} {dec}\n')
            for c, snr in sorted(kinds.items(), key=lambda kv: -kv[1]):
                sel = [r for r in rows if r[0] == dec and r[2] == c and r[1] != 'robotbw8']
                if not sel: continue
                found = [r for r in sel if r[4] == '1']
                err = statistics.median(float(r[6]) for r in found) if found else float('nan')
                out.write(f"{snr} {100.0 * len(found) / len(sel):.1f} {err:.2f}\n")
            out.write('\n\n')
EOF
  # Data sets: 0/1 ours white/moderate, 2/3 the peer's, 4/5 ours before.
  dat="$OUT/plot-$TAG.dat"
  curves() {
    local col=$1
    printf '"%s" index 0 using 1:%s with linespoints lw 2 pt 7 lc rgb "#1f77b4" title "ours, white noise", ' "$dat" "$col"
    printf '"" index 2 using 1:%s with linespoints lw 2 pt 7 dt 2 lc rgb "#d62728" title "peer, white noise", ' "$col"
    printf '"" index 1 using 1:%s with linespoints lw 2 pt 5 lc rgb "#2ca02c" title "ours, moderate fading", ' "$col"
    printf '"" index 3 using 1:%s with linespoints lw 2 pt 5 dt 2 lc rgb "#ff7f0e" title "peer, moderate fading"' "$col"
    if [ -n "$before_scores" ]; then
      printf ', "" index 4 using 1:%s with linespoints lw 1 pt 6 dt 3 lc rgb "#1f77b4" title "ours before, white noise"' "$col"
      printf ', "" index 5 using 1:%s with linespoints lw 1 pt 4 dt 3 lc rgb "#2ca02c" title "ours before, moderate fading"' "$col"
    fi
  }
  gnuplot <<GP
set terminal pngcairo size 1100,460 font "sans,10"
set output "$PLOT"
set multiplot layout 1,2 title "Colour SSTV (Robot 36, Martin 1, Scottie 1, PD 120; $SEEDS recordings each): morvik-decode and the peer decoder"
set xlabel "SNR in 3 kHz (dB); 30 = clean"
set xrange [32:-5]
set grid
set key bottom left
set ylabel "pictures found (%)"
set yrange [0:105]
plot $(curves 2)
set ylabel "median error on the flat areas (of 255), pictures found"
set yrange [0:*]
set key top right
plot $(curves 3)
unset multiplot
GP
  cat "$OUT/table-$TAG.md"
  echo "plot: $PLOT"
fi
