#!/usr/bin/env bash
# The README's Makefile for a watch app's animations: make -j converts every
# clip, a second make converts none, and a changed clip is converted alone.
# The README shows the same Makefile, word for word.
# Usage: makefile_pipeline_test.sh SOURCE_ROOT TAVISTO_CONVERT
set -euo pipefail
root=$1
convert=$2
makefile="$root/samples/watch-app/Makefile"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

readme=$(<"$root/README.md")
block=$'```make\n'"$(<"$makefile")"$'\n```'
[[ $readme == *"$block"* ]] || fail "the README does not show samples/watch-app/Makefile as it is"

app=$(mktemp -d)
trap 'rm -rf "$app"' EXIT
mkdir "$app/animations"
cp "$makefile" "$app/Makefile"
cp "$root/samples/spinner.gif" "$root/samples/motion.gif" "$root/samples/wheel.y4m" \
  "$app/animations/"
# A converter that notes each clip it is given, then converts it.
cat > "$app/convert" <<SH
#!/bin/sh
for a in "\$@"; do case \$a in animations/*) echo "\$a" >> "$app/converted";; esac; done
exec "$convert" "\$@"
SH
chmod +x "$app/convert"
run_make() {
  make -C "$app" -j3 TAVISTO_CONVERT="$app/convert" TAVISTO_SDK="$root/sample-sdk" >/dev/null
}

run_make
for clip in spinner motion wheel; do
  for f in "${clip}_vantorpro2.bin" "${clip}_lumensport.bin" "$clip.tvm" "$clip.json"; do
    [ -s "$app/resources/animations/$f" ] || fail "make did not write $f"
  done
done
[ "$(sort "$app/converted" | paste -sd' ')" = \
  "animations/motion.gif animations/spinner.gif animations/wheel.y4m" ] ||
  fail "the first make converted: $(cat "$app/converted")"

rm "$app/converted"
run_make
[ ! -e "$app/converted" ] || fail "a second make converted again: $(cat "$app/converted")"

# The clips written long ago, their files since, and then one clip changed.
touch -d '-2 minutes' "$app"/animations/*
touch -d '-1 minute' "$app"/resources/animations/*
touch "$app/animations/motion.gif"
run_make
[ "$(cat "$app/converted")" = "animations/motion.gif" ] ||
  fail "after motion.gif changed, make converted: $(cat "$app/converted")"
echo "the Makefile converts every clip once, and a changed one again"
