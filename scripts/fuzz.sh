#!/usr/bin/env bash
# Fuzzes every reader of outside data (files, audio, key scripts, the command line) with
# libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer, FUZZ_SECONDS (default 60) each.
#   bash scripts/fuzz.sh [target...]     targets: see build-fuzz/fuzz/ (fuzz_<target>)
# Corpora grow in build-fuzz/corpus/<target>/; an input that crashes, hangs or breaks a reader's
# promise is written to build-fuzz/crashes/<target>/ and the script ends with status 1. Keep such
# an input, once fixed, in tests/reliability/regressions/<target>/ so the test suite replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
bash scripts/install-deps.sh clang-14
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVIK_SANITIZE=ON -DMORVIK_BUILD_FUZZ=ON -DMORVIK_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"

out="$PWD/build-fuzz"
declare -A max_len
while read -r name len; do max_len[$name]=$len; done < <(build-fuzz/fuzz/fuzz_write_seeds "$out/seeds")
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=($(printf '%s\n' "${!max_len[@]}" | sort))

failed=()
for t in "${targets[@]}"; do
  [ -n "${max_len[$t]:-}" ] || { echo "fuzz.sh: no target $t (have: ${!max_len[*]})" >&2; exit 2; }
  mkdir -p "$out/corpus/$t" "$out/crashes/$t"
  echo "== $t: ${seconds} s"
  if ! build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -max_len="${max_len[$t]}" -print_final_stats=1 -artifact_prefix="$out/crashes/$t/" \
      "$out/corpus/$t" "$out/seeds/$t" 2>"$out/$t.log"; then
    failed+=("$t")
    grep -E "ERROR|runtime error|BrokenPromise|: .*$t|Test unit written" "$out/$t.log" | head -20 || true
  fi
  grep -E "^stat::number_of_executed_units|^Done" "$out/$t.log" || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: faults found in: ${failed[*]} (inputs in build-fuzz/crashes/, logs in build-fuzz/*.log)" >&2
  exit 1
fi
echo "fuzz.sh: ${#targets[@]} targets ran clean for ${seconds} s each"
