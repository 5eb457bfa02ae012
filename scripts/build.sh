#!/usr/bin/env bash
# Configures and builds one flavour of the tree: "release" (default), "asan"
# (AddressSanitizer + UndefinedBehaviorSanitizer) or "tsan" (ThreadSanitizer at -O1,
# which it needs to run the encoder at a bearable speed;
# the test command runs the threaded code's tests in it).
# "fuzz" builds the fuzz targets with clang and libFuzzer. Targets after the
# flavour build only those.
# Usage: scripts/build.sh [release|asan|tsan|fuzz] [target...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
shift || true
targets=()
for t in "$@"; do targets+=(--target "$t"); done

case "$flavour" in
  release) extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) extra=(-DCMAKE_BUILD_TYPE=Debug -DTAVISTO_SANITIZE=ON) ;;
  fuzz) extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVISTO_FUZZ=ON -DTAVISTO_BUILD_TESTS=OFF
               -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  tsan) extra=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=-fsanitize=thread -O1"
               "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread") ;;
  *) echo "unknown build flavour: $flavour" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$root/build/$flavour" -G Ninja -DTAVISTO_WERROR=ON "${extra[@]}" >/dev/null
cmake --build "$root/build/$flavour" "${targets[@]}"
