#!/usr/bin/env bash
# Takes the README's screenshots of Tavisto's windows on a virtual display,
# with the bundled sample devices. Usage: scripts/screenshot.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/deps.sh
for p in imagemagick x11-utils xdotool; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p"
  fi
done
scripts/build.sh release

source scripts/xvfb.sh
source scripts/screenshot_lib.sh
start_xvfb
home=$(mktemp -d)
trap 'kill "$XVFB_PID" 2>/dev/null || true; rm -rf "$home"' EXIT
mkdir -p "$home/.Korvane/Orbisk"
printf '%s\n' "$root/sample-sdk" > "$home/.Korvane/Orbisk/sdkmanager-download-location.cfg"

# Waits for a top-level window with the given title and saves it as a PNG.
capture() {
  local title=$1 out=$2 id="" i
  for i in $(seq 1 100); do
    # The frame itself, not the toolkit's small helper windows of that name.
    id=$(xwininfo -root -tree | awk -v t="\"$title\"" '
      index($0, t) && match($0, /[0-9]+x[0-9]+\+/) {
        split(substr($0, RSTART, RLENGTH - 1), size, "x")
        if (size[1] > 200 && size[2] > 200) { print $1; exit }
      }')
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "no window titled $title appeared" >&2; return 1; }
  sleep 1 # let it finish drawing
  import -window "$id" "$out"
  echo "saved $out"
}

# The viewer: convert a sample, then reopen it with File > Load Animation.
out="$home/out"
HOME="$home" build/release/bin/tavisto-convert -w -v samples/motion.gif -o "$out" \
  -d vantorpro2:lumensport:riva260:monotrail -p 5 >/dev/null

# Started in the output folder, so that the file dialog opens there.
(cd "$out" && HOME="$home" exec "$root/build/release/bin/tavisto" >/dev/null 2>&1) &
app=$!
capture "Tavisto" docs/screenshots/main-window.png

load_animation motion.tvm
id=$(newest_window 200 300)
if [ -n "$id" ]; then
  import -window "$id" docs/screenshots/viewer.png && echo "saved docs/screenshots/viewer.png"
  # View > Zoom In and View > Block Map, then the first frames' bars.
  xdotool mousemove 200 200 key ctrl+equal
  sleep 1
  xdotool key ctrl+b
  sleep 2
  id=$(newest_window 200 300)
  import -window "$id" docs/screenshots/viewer-block-map.png &&
    echo "saved docs/screenshots/viewer-block-map.png"
  # Block map off, actual size, then View > All Devices: the four kinds side
  # by side, a few frames in.
  xdotool key ctrl+b
  sleep 1
  xdotool key ctrl+0
  sleep 1
  xdotool key ctrl+a
  sleep 4
  id=$(newest_window 600 300)
  import -window "$id" docs/screenshots/viewer-all-devices.png &&
    echo "saved docs/screenshots/viewer-all-devices.png"
else
  echo "the viewer did not open" >&2
fi
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true

# The processing window: a conversion large enough to watch, reopened so
# that its settings are on the pages, then Generate.
big="$home/big"
HOME="$home" build/release/bin/tavisto-convert -w -v samples/motion.gif -o "$big" \
  -d vantorpro2:lumensport -p 7 -r 1600x1600 >/dev/null
(cd "$big" && HOME="$home" exec "$root/build/release/bin/tavisto" >/dev/null 2>&1) &
app=$!
sleep 3 # the main window
load_animation motion.tvm
sleep 1
# "Close" sits at the viewer's bottom right; then Generate at the main
# window's.
id=$(newest_window 200 300)
eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "vx=" $4} /Absolute upper-left Y/ {print "vy=" $4}
  /Width:/ {print "vw=" $2} /Height:/ {print "vh=" $2}')"
xdotool mousemove $((vx + vw - 40)) $((vy + vh - 22)) click 1
sleep 2
main=$(xwininfo -root -tree | awk '/"Tavisto"/ && match($0, /[0-9]+x[0-9]+\+/) {
  split(substr($0, RSTART, RLENGTH - 1), size, "x"); if (size[1] > 200) { print $1; exit } }')
eval "$(xwininfo -id "$main" | awk '/Absolute upper-left X/ {print "mx=" $4} /Absolute upper-left Y/ {print "my=" $4}
  /Width:/ {print "mw=" $2} /Height:/ {print "mh=" $2}')"
xdotool mousemove $((mx + mw - 50)) $((my + mh - 25)) click 1
sleep 2
id=$(xwininfo -root -tree | awk '/has no name/ && match($0, /[0-9]+x[0-9]+\+/) {
  split(substr($0, RSTART, RLENGTH - 1), size, "x"); if (size[1] > 100 && size[2] > 40 && size[2] < 300) id = $1 }
  END { print id }')
if [ -n "$id" ]; then
  import -window "$id" docs/screenshots/processing.png && echo "saved docs/screenshots/processing.png"
else
  echo "the processing window did not appear" >&2
fi
kill "$app" 2>/dev/null || true

# Compare with Source on each kind of screen (the README shows RGB332).
scripts/compare_screenshots.sh build/release docs/screenshots/compare-
