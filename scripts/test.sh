#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite (the include check among it),
# then installs into a scratch prefix and runs each installed program once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build --prefix "$prefix" >/dev/null
for program in morvik morvik-decode morvik-encode morvik-convert; do
  "$prefix/bin/$program" --version >/dev/null
  [ -s "$prefix/share/man/man1/$program.1" ] || { echo "test.sh: no man page for $program" >&2; exit 1; }
done
echo "test.sh: the suite passed and the programs install"
