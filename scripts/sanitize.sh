#!/usr/bin/env bash
# Builds into build-sanitize/ with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer
# and runs the whole test suite there; any report fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# -O1 with line tables only: the usual level for sanitizer runs (reports keep file and line),
# and a build of two thirds the time of -O2 with full debug information.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
cmake --build build-sanitize -j"$(nproc)"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
asan="detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
status=0
ASAN_OPTIONS="$asan:detect_leaks=1" ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" \
  -E '^Window\.' || status=1
# The window tests without the leak check: the OpenGL driver SDL loads for the window is
# unloaded before the check runs, and its allocations can no longer be told from ours.
ASAN_OPTIONS="$asan:detect_leaks=0" ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" \
  -R '^Window\.' || status=1
exit $status
