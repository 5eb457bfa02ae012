# What the screenshot scripts share (sourced, not run): their session,
# finding the viewer, and opening a manifest with File > Load Animation.
# There is no window manager on the virtual display: keyboard focus follows
# the pointer.

# The newest window without a name (the viewer has no title of its own)
# larger than min-width x min-height.
newest_window() { # min-width min-height
  xwininfo -root -tree | awk -v w="$1" -v h="$2" '/has no name/ && match($0, /[0-9]+x[0-9]+\+/) {
    split(substr($0, RSTART, RLENGTH - 1), size, "x"); if (size[1] > w && size[2] > h) id = $1 }
    END { print id }'
}

# File > Load Animation in the main window, the manifest's name typed into
# the file dialog (which opens in the program's folder).
load_animation() { # manifest
  xdotool mousemove 300 300 key ctrl+l
  sleep 2
  xdotool mousemove 400 300 type --delay 40 "$1"
  sleep 1
  xdotool key Return
  sleep 3
}

# A virtual display when there is none, and a home folder whose SDK location
# file names the bundled sample devices ($home). Both go when the script
# ends. Needs $root.
sample_session() {
  if [ -z "${DISPLAY:-}" ]; then
    source "$root/scripts/xvfb.sh"
    start_xvfb
  fi
  home=$(mktemp -d)
  trap 'rm -rf "$home"; [ -z "${XVFB_PID:-}" ] || kill "$XVFB_PID" 2>/dev/null || true' EXIT
  mkdir -p "$home/.Korvane/Orbisk"
  printf '%s\n' "$root/sample-sdk" > "$home/.Korvane/Orbisk/sdkmanager-download-location.cfg"
}
