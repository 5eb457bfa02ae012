#!/usr/bin/env bash
# Takes the window's screenshots under a window manager (openbox on a
# virtual display of its own), as a user on a desktop meets them: the About
# box, the box shown without an SDK, the viewer after a load failure,
# Compare with Source at 3x, and the all-devices grid with its status line.
# Usage: scripts/wm_screenshots.sh [BUILD_DIR]   (pictures in docs/screenshots/wm/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$(cd "${1:-build/release}" && pwd)
for p in openbox imagemagick x11-utils xdotool; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p"; }
done
out=docs/screenshots/wm
mkdir -p "$out"

source scripts/xvfb.sh
start_xvfb
openbox >/dev/null 2>&1 &
wm=$!
work=$(mktemp -d)
trap 'kill "$wm" 2>/dev/null || true; kill "$XVFB_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1

# The active window, with the manager's frame around it.
shot() { # name
  sleep 1.5
  import -frame -window "$(xdotool getactivewindow)" "$out/$1.png"
  echo "saved $out/$1.png"
}
start() { # home folder
  (cd "$work/out" && HOME="$1" exec "$build/bin/tavisto" >/dev/null 2>&1) &
  app=$!
  sleep 3
}
# File > Load Animation, the manifest's path typed into the chooser's
# location field.
load_manifest() {
  xdotool key ctrl+l
  sleep 2
  xdotool key ctrl+l
  sleep 0.5
  xdotool type --delay 20 "$work/out/motion.tvm"
  sleep 0.5
  xdotool key Return
  sleep 3
}
stop() {
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}

# A home with the sample SDK.
sdk_home="$work/home"
mkdir -p "$sdk_home/.Korvane/Orbisk"
printf '%s\n' "$root/sample-sdk" > "$sdk_home/.Korvane/Orbisk/sdkmanager-download-location.cfg"
HOME="$sdk_home" "$build/bin/tavisto-convert" -w -v samples/motion.gif -o "$work/out" \
  -d vantorpro2:lumensport:riva260:monotrail --quiet

# Help > About.
start "$sdk_home"
xdotool key alt+h
sleep 1
xdotool key a
shot about
xdotool key Escape
sleep 1

# Compare with Source at 3x, then the grid: File > Load Animation first.
load_manifest
sleep 3
xdotool key ctrl+0 ctrl+equal ctrl+equal
sleep 1
xdotool key ctrl+d
shot compare-3x
xdotool key ctrl+d ctrl+0
sleep 1
xdotool key ctrl+a
sleep 3
shot grid-status
stop

# A load failure: Lumen Sport's file (the first device) damaged.
head -c 20 "$work/out/motion_lumensport.bin" > "$work/cut.bin"
mv "$work/cut.bin" "$work/out/motion_lumensport.bin"
start "$sdk_home"
load_manifest
shot load-error-box
xdotool key Return
shot load-failure
stop
