#!/usr/bin/env bash
# Builds and runs the benchmarks:
#  - the decoder's (ratios to a memcpy and a 4x4 fill of the same bitmap);
#  - the converter on the sample animations (sizes, PSNR, speed);
#  - the encoder against what a user would ship otherwise, on lossless
#    sources made here with ffmpeg (scripts/bench_sources.sh): GIFs from
#    ffmpeg squeezed by gifsicle, and the frames remapped to the screen's
#    colours by ImageMagick's Floyd-Steinberg dithering; on a 16-bit
#    454x454, an RGB332 and an ARGB2222 240x240 and a monochrome screen, in
#    bytes, pixel PSNR and seen PSNR;
#  - every kind of source (video, APNG, WebP, pictures, sequences, Lottie)
#    read, coded and measured against the kind's own decoder;
#  - the viewer's block map and comparison per frame, against a frame's
#    time on screen;
#  - the converter's peak memory on a 300-frame 454x454 clip, and on a
#    Lottie file whose palettes change all the time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
missing=()
for package in gifsicle ffmpeg imagemagick webp time; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
scripts/build.sh release
build/release/bench/vid_decode_bench
echo
build/release/bench/convert_bench samples sample-sdk/Devices 2>/dev/null

sources=build/bench-sources
if [ ! -f "$sources/gradient_1080x1920.json" ]; then
  echo "making the sources (once)"
  scripts/bench_sources.sh "$sources" 60
fi
build/release/bench/encoder_bench "$sources"

echo
build/release/bench/sources_bench "$sources/kinds"

echo
echo "the viewer's figures per frame, 454x454 16-bit, -p 7 (x budget: a frame's time over both):"
build/release/bench/viewer_bench "$sources"

# Peak memory of a whole conversion, by the clip's length.
echo
echo "peak memory of tavisto-convert (454x454 16-bit device, -q 3):"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.Korvane/Orbisk"
echo "$root/sample-sdk" > "$home/.Korvane/Orbisk/sdkmanager-download-location.cfg"
for frames in 60 300; do
  clip="$sources/long_$frames.y4m"
  [ -f "$clip" ] || ffmpeg -loglevel error -y -f lavfi -i "testsrc2=s=454x454:r=10" \
      -frames:v "$frames" -pix_fmt yuv420p "$clip"
  kb=$( { HOME="$home" /usr/bin/time -f '%M' build/release/bin/tavisto-convert -v "$clip" \
      -o "$home/out" -d vantorpro2 -q 3 >/dev/null; } 2>&1 | tail -n 1)
  echo "  $frames frames: $((kb / 1024)) MB"
done
# A byte budget keeps the fitted pictures for its tries (up to 64 MB).
kb=$( { HOME="$home" /usr/bin/time -f '%M' build/release/bin/tavisto-convert -v "$sources/long_60.y4m" \
    -o "$home/out" -d vantorpro2 -q 3 --max-bytes 1M >/dev/null; } 2>&1 | tail -n 1)
echo "  60 frames, --max-bytes 1M: $((kb / 1024)) MB"
# Hostile sizes: a 10,000-frame GIF for a 240x240 screen, and the largest
# output size on a short clip.
many="$sources/many_10000.gif"
[ -f "$many" ] || ffmpeg -loglevel error -y -f lavfi -i "testsrc2=s=240x240:r=50" \
    -frames:v 10000 -pix_fmt rgb8 "$many"
kb=$( { HOME="$home" /usr/bin/time -f '%M' build/release/bin/tavisto-convert -v "$many" \
    -o "$home/out" -d lumensport -q 3 >/dev/null; } 2>&1 | tail -n 1)
echo "  10,000-frame GIF, 240x240 RGB332: $((kb / 1024)) MB"
kb=$( { HOME="$home" /usr/bin/time -f '%M' build/release/bin/tavisto-convert -v "$sources/long_60.y4m" \
    -o "$home/out" -d vantorpro2 -q 3 -r 2048x2048 >/dev/null; } 2>&1 | tail -n 1)
echo "  60 frames at -r 2048x2048 (the largest): $((kb / 1024)) MB"
# A tall Lottie file whose gradient changes colour all the time, so that
# stretch after stretch of its frames brings a palette of its own: memory
# should not grow with them, nor with the frame rate.
for rate in 1 "" 5; do
  kb=$( { HOME="$home" /usr/bin/time -f '%M' build/release/bin/tavisto-convert \
      -v "$sources/gradient_1080x1920.json" -o "$home/out" -d vantorpro2 -q 3 \
      ${rate:+-f "$rate"} >/dev/null; } 2>&1 | tail -n 1)
  echo "  1080x1920 Lottie gradient, 15 fps${rate:+, -f $rate}: $((kb / 1024)) MB"
done
