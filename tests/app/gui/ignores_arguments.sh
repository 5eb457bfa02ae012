#!/bin/sh
# The window's program takes no command line of its own: `tavisto --version`,
# or any other argument, starts it exactly as plain `tavisto` does, and no
# version is printed; the toolkit's own options (--display) still work.
# Usage: ignores_arguments.sh TAVISTO SAMPLE_SDK VERSION
set -u
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.Korvane/Orbisk"
printf '%s\n' "$2" > "$home/.Korvane/Orbisk/sdkmanager-download-location.cfg"
fail() {
  echo "$1"
  exit 1
}

# Without a display both end the same way, saying there is none. (The
# toolkit stamps its log lines with the time: the two runs may fall in
# different seconds.)
untimed() { sed 's/^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]: //'; }
plain=$(env -u DISPLAY HOME="$home" timeout 20 "$1" 2>&1 | untimed)
asked=$(env -u DISPLAY HOME="$home" timeout 20 "$1" --version 2>&1 | untimed)
[ "$plain" = "$asked" ] || fail "tavisto --version said \"$asked\", tavisto \"$plain\""
case "$asked" in *"$3"*) fail "tavisto --version printed the version: $asked" ;; esac

# With one, the main window opens and stays until it is closed.
if [ -n "${DISPLAY:-}" ]; then
  HOME="$home" timeout 4 "$1" --version --help -x > "$home/out" 2>&1
  rc=$?
  [ "$rc" = 124 ] || fail "tavisto --version --help -x ended (exit $rc) instead of opening its window: $(cat "$home/out")"
  if grep -q "$3\|Usage\|usage\|option" "$home/out"; then
    fail "it answered its arguments: $(cat "$home/out")"
  fi
  # The display named by the toolkit's option, with none in the
  # environment: the window opens there.
  env -u DISPLAY HOME="$home" timeout 4 "$1" --display "$DISPLAY" > "$home/out" 2>&1
  rc=$?
  [ "$rc" = 124 ] || fail "tavisto --display $DISPLAY ended (exit $rc) instead of opening its window: $(cat "$home/out")"
fi
exit 0
