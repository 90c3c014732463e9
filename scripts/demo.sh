#!/usr/bin/env bash
# Installs what is missing, builds, and receives the bundled sample recording (a 36-second
# Robot B/W test card): SSTV menu, key 2, save as demo.stv, then recall it, so the screen left
# in demo.png shows the received picture. Files go into the current directory.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
sample="$here/samples/sample.wav"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
if [ ! -f "$sample" ]; then
  echo "demo.sh: the sample recording $sample is missing; the program is built in $here/build" >&2
  exit 1
fi
"$here/build/morvik" --headless --rx "$sample" --keys "S2Sdemo{enter}R" --snapshot demo.png W1XYZ
echo "received picture: demo.stv, screen: demo.png"
