#!/usr/bin/env bash
# Builds the Debian package from the release tree. Its path is the last line
# printed: build/release/package/tavisto_<version>_<arch>.deb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/deps.sh >&2
scripts/build.sh release >&2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
deb="build/release/package/tavisto_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd build/release && cpack -G DEB >&2)
[ -f "$deb" ] || { echo "ERROR: CPack did not make $deb" >&2; exit 1; }
echo "$root/$deb"
