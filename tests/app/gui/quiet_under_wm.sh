#!/bin/sh
# Runs the window-warning checks again under a window manager (openbox), on
# a virtual display of their own: with a manager, frames are shown before
# their decorations are known, which a bare display never does.
# Usage: quiet_under_wm.sh TAVISTO APP_GUI_TESTS SAMPLE_SDK
set -u
command -v openbox >/dev/null || { echo "openbox is not installed"; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 1; }
n=140
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
i=0
while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
DISPLAY=":$n" openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm $xvfb 2>/dev/null' EXIT
sleep 1
kill -0 $wm 2>/dev/null || { echo "openbox did not start"; exit 1; }
export DISPLAY=":$n"
echo "== under openbox on $DISPLAY: the program starts"
sh "$(dirname "$0")/starts_quietly.sh" "$1" "$3" || exit 1
echo "no toolkit warning"
echo "== under openbox: the main window, the viewer, the grid and the About box"
"$2" --gtest_filter='Quiet.*' 2>&1
