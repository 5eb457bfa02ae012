#!/usr/bin/env bash
# Takes the viewer's Compare with Source of samples/motion.gif (a sky
# gradient) on each kind of screen: 16-bit, RGB332, ARGB2222 and
# monochrome. Each device is converted into a folder of its own and opened
# with File > Load Animation, zoomed so that the gradient's pixels show.
# Usage: scripts/compare_screenshots.sh [BUILD_DIR [OUT_PREFIX [SOURCE [SHOT...]]]]
#   BUILD_DIR: a release build tree (default build/release), so that two
#   versions can be set side by side;
#   OUT_PREFIX: where the pictures go, <prefix><kind>.png (default
#   docs/screenshots/compare-);
#   SOURCE: another source to compare (default samples/motion.gif);
#   SHOT: "device kind zoom-steps", e.g. "lumensport rgb332 1" (default:
#   one device of each kind).
# Needs a display ($DISPLAY, or one started here) and the tools that
# scripts/screenshot.sh installs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$(cd "${1:-build/release}" && pwd)
prefix=${2:-docs/screenshots/compare-}
source=$(realpath "${3:-samples/motion.gif}")
shots=("${@:4}")
if [ ${#shots[@]} -eq 0 ]; then
  shots=("vantorpro2 16-bit 0" "lumensport rgb332 1" "riva260 argb2222 1" "monotrail mono 1")
fi
manifest=$(basename "${source%.*}").tvm

source scripts/screenshot_lib.sh
sample_session

# device kind zooms
for shot in "${shots[@]}"; do
  read -r device kind zooms <<<"$shot"
  out="$home/$kind"
  HOME="$home" "$build/bin/tavisto-convert" -w -v "$source" -o "$out" -d "$device" \
    --sdk sample-sdk --quiet
  (cd "$out" && HOME="$home" exec "$build/bin/tavisto" >/dev/null 2>&1) &
  app=$!
  sleep 3
  load_animation "$manifest"
  xdotool mousemove 200 200
  for _ in $(seq 1 "$zooms"); do
    xdotool key ctrl+equal
    sleep 1
  done
  xdotool key ctrl+d
  sleep 3
  id=$(newest_window 200 200)
  if [ -n "$id" ]; then
    import -window "$id" "$prefix$kind.png" && echo "saved $prefix$kind.png"
  else
    echo "the viewer did not open for $device" >&2
  fi
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
done
