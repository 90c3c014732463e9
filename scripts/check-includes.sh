#!/usr/bin/env bash
# The two families stay apart: no room of the picture programs (and their programs in src/app/)
# includes a room of the station's. Both may include src/platform/ and the one shared module of
# the station's picture-file layouts. Prints each offending line and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
picture_rooms=(decode encode picture modes service log web app/decode app/encode app/convert)
station_rooms='engine|shell|fax|sstv|convert|tones|store'
shared='store/station_layouts\.h'
dirs=()
for room in "${picture_rooms[@]}"; do
  [[ -d src/$room ]] && dirs+=("src/$room")
done
found=$(grep -rnE --include='*.h' --include='*.cpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($station_rooms)/" \
  "${dirs[@]}" | grep -vE "\"($shared)\"" || true)
if [[ -n $found ]]; then
  echo "a picture program's room includes the station's:" >&2
  echo "$found" >&2
  exit 1
fi
