#!/bin/sh
# Starts the program on the sample devices for a few seconds and fails if
# the toolkit warned about anything on the way (GTK, GDK and GLib print
# "Gtk-WARNING", "GLib-GObject-CRITICAL" and the like on standard error).
# Usage: starts_quietly.sh TAVISTO SAMPLE_SDK
set -u
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.Korvane/Orbisk"
printf '%s\n' "$2" > "$home/.Korvane/Orbisk/sdkmanager-download-location.cfg"
HOME="$home" timeout 4 "$1" > /dev/null 2> "$home/stderr"
if grep -Eq '(Gtk|Gdk|GLib|GLib-GObject|GLib-GIO|Pango|GdkPixbuf)-(WARNING|CRITICAL)' "$home/stderr"; then
  cat "$home/stderr"
  exit 1
fi
exit 0
