#!/usr/bin/env bash
# Makes the sample animations in samples/ (ImageMagick for the GIFs, a few
# lines of Python for the Y4M clip). Usage: scripts/make_samples.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/samples"
if ! command -v convert >/dev/null || ! convert -version | grep -q ImageMagick; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends imagemagick
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# A looping spinner on a transparent background.
for i in $(seq 0 11); do
  a=$((i * 30))
  convert -size 96x96 xc:none -stroke '#2aa3ff' -strokewidth 10 -fill none \
    -draw "arc 14,14 82,82 $a,$((a + 270))" -stroke '#ffb000' -strokewidth 6 \
    -draw "arc 30,30 66,66 $((360 - a)),$((360 - a + 120))" "$work/spin$(printf %02d "$i").png"
done
convert -dispose background -delay 6 -loop 0 "$work"/spin*.png "$out/spinner.gif"

# A ball moving over a still background.
convert -size 160x120 gradient:'#1b2a3a-#4a6f8f' -fill '#2f4a2f' -draw "rectangle 0,90 160,120" \
  -fill '#e8e0c8' -draw "circle 130,25 138,25" "$work/bg.png"
for i in $(seq 0 19); do
  x=$((10 + i * 7)); y=$((80 - (i % 10) * (10 - i % 10)))
  convert "$work/bg.png" -fill '#e0402a' -draw "circle $x,$y $((x + 9)),$y" "$work/ball$(printf %02d "$i").png"
done
convert -delay 8 -loop 0 "$work"/ball*.png "$out/motion.gif"

# A photographic pan across a picture.
convert -seed 7 -size 360x120 plasma:'#c08040-#304878' -blur 0x1.5 "$work/photo.png"
for i in $(seq 0 23); do
  convert "$work/photo.png" -crop "120x90+$((i * 10))+$((i % 3 * 5))" +repage "$work/pan$(printf %02d "$i").png"
done
convert -delay 10 -loop 0 "$work"/pan*.png -dither FloydSteinberg -colors 256 "$out/pan.gif"

# A Y4M clip: a colour wheel turning, 4:2:0, 12 frames a second.
python3 - "$out/wheel.y4m" <<'PY'
import math, sys
w, h, frames = 96, 72, 24
with open(sys.argv[1], "wb") as f:
    f.write(b"YUV4MPEG2 W96 H72 F12:1 Ip A1:1 C420jpeg\n")
    for n in range(frames):
        f.write(b"FRAME\n")
        ys, us, vs = bytearray(), bytearray(), bytearray()
        for y in range(h):
            for x in range(w):
                dx, dy = x - w / 2, y - h / 2
                r = math.hypot(dx, dy)
                ys.append(int(16 + 219 * max(0.0, 1 - r / 45)))
        for y in range(h // 2):
            for x in range(w // 2):
                a = math.atan2(y * 2 - h / 2, x * 2 - w / 2) + n * 2 * math.pi / frames
                us.append(int(128 + 100 * math.cos(a)))
                vs.append(int(128 + 100 * math.sin(a)))
        f.write(bytes(ys) + bytes(us) + bytes(vs))
PY
ls -l "$out"
