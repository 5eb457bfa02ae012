#!/usr/bin/env bash
# Takes the all-devices grid of a Lottie file (samples/orbit.json, drawn at
# each screen's size) and of an MP4 (samples/motion.gif made into H.264 by
# ffmpeg) for the README. Each is converted for the four sample devices and
# opened with File > Load Animation, then View > All Devices.
# Usage: scripts/sources_screenshots.sh [BUILD_DIR]
# Needs a display ($DISPLAY, or one started here) and the tools that
# scripts/screenshot.sh installs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$(cd "${1:-build/release}" && pwd)

source scripts/screenshot_lib.sh
sample_session

ffmpeg -v error -y -i samples/motion.gif -c:v libx264 -pix_fmt yuv420p -crf 18 \
  -vf "scale=320:240:flags=lanczos" "$home/motion.mp4"

# source manifest shot
for shot in "samples/orbit.json orbit.tvm lottie" "$home/motion.mp4 motion.tvm mp4"; do
  read -r source manifest name <<<"$shot"
  out="$home/$name"
  HOME="$home" "$build/bin/tavisto-convert" -w -v "$source" -o "$out" \
    -d vantorpro2:lumensport:riva260:monotrail --sdk sample-sdk --quiet
  (cd "$out" && HOME="$home" exec "$build/bin/tavisto" >/dev/null 2>&1) &
  app=$!
  sleep 3
  load_animation "$manifest"
  xdotool mousemove 200 200 key ctrl+a
  sleep 5
  id=$(newest_window 600 300)
  if [ -n "$id" ]; then
    import -window "$id" "docs/screenshots/grid-$name.png" &&
      echo "saved docs/screenshots/grid-$name.png"
  else
    echo "the grid did not open for $source" >&2
  fi
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
done
