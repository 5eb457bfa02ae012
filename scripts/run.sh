#!/usr/bin/env bash
# Installs what is missing, builds Tavisto and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/deps.sh
scripts/build.sh release

echo "Tavisto: the platform libraries are built in build/release; the main window arrives with the application step."
