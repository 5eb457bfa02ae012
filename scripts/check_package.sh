#!/usr/bin/env bash
# Builds the Debian package and checks it as a user gets it: unpacked with
# dpkg -x, every file in place, the converter answering --version, a
# conversion (directly and through the launcher), the manual pages rendered,
# and the desktop entry, the AppStream metadata and the package itself
# validated by desktop-file-validate, appstreamcli and lintian when they are
# installed (scripts/deps.sh installs them). Ends with "package: ok" or the
# problems found, and fails then.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

deb=$(scripts/package.sh | tail -n 1)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unpacked=$work/root
dpkg -x "$deb" "$unpacked"
problems=0
problem() {
  echo "package: $*"
  problems=$((problems + 1))
}

echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Installed-Size) KB installed"
for f in usr/bin/tavisto usr/bin/tavisto-convert usr/libexec/tavisto/tavisto-lottie \
    usr/share/tavisto/velmark.jar \
    usr/share/applications/tavisto.desktop \
    usr/share/icons/hicolor/48x48/apps/tavisto.png \
    usr/share/icons/hicolor/128x128/apps/tavisto.png \
    usr/share/icons/hicolor/256x256/apps/tavisto.png \
    usr/share/icons/hicolor/scalable/apps/tavisto.svg \
    usr/share/metainfo/com.korvane.tavisto.metainfo.xml \
    usr/share/man/man1/tavisto.1.gz usr/share/man/man1/tavisto-convert.1.gz \
    usr/share/bash-completion/completions/tavisto-convert \
    usr/share/doc/tavisto/copyright usr/share/doc/tavisto/changelog.gz; do
  [ -s "$unpacked/$f" ] || problem "/$f is missing"
done
# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in 48 128 256; do
  png="$unpacked/usr/share/icons/hicolor/${size}x${size}/apps/tavisto.png"
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" 2>/dev/null |
    awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }') || true
  [ "${width:-}x${height:-}" = "${size}x${size}" ] ||
    problem "the ${size}px icon is ${width:-?}x${height:-?}"
done
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libwxgtk3.2 libgif libjsoncpp libwebpdemux librlottie zlib1g java17-runtime-headless; do
  [[ $depends == *"$needed"* ]] || problem "Depends lacks $needed: $depends"
done
# What Tavisto is, said once (app/data/description.txt): in the package's
# description and in its AppStream metadata alike.
flat() { tr -s ' \n' '  ' | sed 's/^ *//; s/ *$//'; }
paragraph=$(flat < app/data/description.txt)
described=$(dpkg-deb -f "$deb" Description | sed 's/^ //' | flat)
[[ $described == *"$paragraph"* ]] || problem "the package's description is not app/data/description.txt's"
appstream=$(flat < "$unpacked/usr/share/metainfo/com.korvane.tavisto.metainfo.xml")
[[ $appstream == *"$paragraph"* ]] || problem "the AppStream description is not app/data/description.txt's"
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == *ffmpeg* ]] || problem "Recommends lacks ffmpeg: $recommends"
[[ $depends != *libav* ]] || problem "FFmpeg's libraries are linked: $depends"

# The unpacked programs, the converter also through its launcher.
said=$("$unpacked/usr/bin/tavisto-convert" --version 2>&1) || true
[ "$said" = "tavisto-convert $version" ] || problem "tavisto-convert --version said: $said"
if ! "$unpacked/usr/bin/tavisto-convert" --quiet --sdk sample-sdk -v samples/spinner.gif \
    -o "$work/out" -d vantorpro2:lumensport -w --report "$work/report.json"; then
  problem "the unpacked tavisto-convert could not convert samples/spinner.gif"
fi
for f in spinner_vantorpro2.bin spinner_lumensport.bin spinner.tvm; do
  [ -s "$work/out/$f" ] || problem "the unpacked tavisto-convert did not write $f"
done
grep -q '"bytes"' "$work/report.json" 2>/dev/null || problem "no report was written"
# The libraries of the newer sources: rlottie for Lottie, libwebp for WebP.
for source in samples/orbit.json; do
  "$unpacked/usr/bin/tavisto-convert" --quiet --sdk sample-sdk -v "$source" -o "$work/kinds" \
      -d lumensport || problem "the unpacked tavisto-convert could not convert $source"
done
said=$(java -jar "$unpacked/usr/share/tavisto/velmark.jar" --version 2>&1) || true
[ "$said" = "tavisto-convert $version" ] || problem "the launcher said: $said"

# The manual pages render without warnings.
if command -v man >/dev/null; then
  for page in tavisto tavisto-convert; do
    warnings=$(MANWIDTH=80 man --warnings -l "$unpacked/usr/share/man/man1/$page.1.gz" 2>&1 \
               >/dev/null) || problem "man -l could not render $page(1)"
    [ -z "$warnings" ] || problem "$page(1): $warnings"
  done
fi

# The validators, each as a user would run it.
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$unpacked/usr/share/applications/tavisto.desktop" 2>&1) ||
    problem "desktop-file-validate failed"
  [ -z "$out" ] || problem "desktop-file-validate: $out"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$unpacked/usr/share/metainfo/com.korvane.tavisto.metainfo.xml" ||
    problem "appstreamcli validate --no-net failed"
fi
if command -v lintian >/dev/null; then
  # Errors fail the package; what else it says is printed for the record.
  lintian --fail-on error --allow-root "$deb" || problem "lintian found errors"
fi

if [ "$problems" -ne 0 ]; then
  echo "package: $problems problem(s)"
  exit 1
fi
echo "package: ok"
