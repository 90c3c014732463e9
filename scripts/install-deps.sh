#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need (skips what is there),
# and any further packages named as arguments (scripts/fuzz.sh adds clang-14).
set -euo pipefail
PACKAGES=(cmake g++ make pkg-config gzip libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev
  libsndfile1-dev libliquid-dev libfftw3-dev libpng-dev console-setup-linux sox pulseaudio pulseaudio-utils
  xvfb xdotool x11-utils imagemagick libvips-dev libsqlite3-dev libmicrohttpd-dev help2man chromium libxxhash-dev)
PACKAGES+=("$@")
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
# The browser tests' driver, playwright-core, from the npm registry as the lock file pins it (it
# drives the chromium above; it downloads no browser of its own).
browser_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/web/browser"
if [ ! -d "$browser_tests/node_modules/playwright-core" ]; then
  npm ci --prefix "$browser_tests" --no-audit --no-fund --loglevel=error
fi
