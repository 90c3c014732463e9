#!/usr/bin/env bash
# Installs what is missing, builds, and receives the bundled sample recording: the picture is
# saved as demo.stv and the screen as demo.png in the current directory.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
"$here/build/morvik" --headless --rx "$here/samples/sample.wav" --keys "S2Sdemo{enter}" --snapshot demo.png W1XYZ
echo "received picture: demo.stv, screen: demo.png"
