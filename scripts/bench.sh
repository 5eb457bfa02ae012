#!/usr/bin/env bash
# Builds and runs the benchmarks: the decoder's (ratios to a memcpy and a
# 4x4 fill of the same bitmap) and the converter's (sizes against the source
# and gifsicle -O3, PSNR, speed) on the sample animations and devices.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
if ! command -v gifsicle >/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends gifsicle
fi
scripts/build.sh release
build/release/bench/vid_decode_bench
echo
build/release/bench/convert_bench samples sample-sdk/Devices 2>/dev/null
