#!/usr/bin/env bash
# Installs what is missing, builds Tavisto and opens its main window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Said before anything is installed or built, which takes minutes.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Tavisto needs a graphical display, and this session has none (DISPLAY is not set)." >&2
  echo "The converter needs none: scripts/deps.sh && scripts/build.sh, then build/release/bin/tavisto-convert --help" >&2
  exit 1
fi

scripts/deps.sh
scripts/build.sh release

# Without an SDK of their own, users start with the bundled sample devices:
# point the SDK manager's location file at them, as the SDK manager would.
settings="$HOME/.Korvane/Orbisk"
location="$settings/sdkmanager-download-location.cfg"
if [ ! -e "$location" ] && [ ! -d "$settings/Devices" ]; then
  mkdir -p "$settings"
  printf '%s\n' "$root/sample-sdk" > "$location"
  echo "No Orbisk SDK found: using the sample devices in $root/sample-sdk (recorded in $location)."
fi

exec build/release/bin/tavisto "$@"
