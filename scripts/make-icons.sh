#!/usr/bin/env bash
# Renders Kelvo's icon, resources/icons/kelvo.svg, into the sizes a desktop menu asks for.
#   scripts/make-icons.sh OUT        writes the hicolor theme's icons under OUT/hicolor (the build runs this)
#   scripts/make-icons.sh --resources  also remakes resources/icon.png (256 px, the windows' icon) and
#                                      resources/icon.icns (the Apple icon file made of the 128 and 256 px PNGs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source_svg="$root/resources/icons/kelvo.svg"
sizes=(16 24 32 48 64 128 256)

render() {  # size, output file
  rsvg-convert --width "$1" --height "$1" --keep-aspect-ratio --format png --output "$2" "$source_svg"
}

# A big-endian 32-bit number, as the Apple icon file writes its lengths.
be32() {
  printf "\\$(printf '%03o' $(($1 >> 24 & 255)))\\$(printf '%03o' $(($1 >> 16 & 255)))"
  printf "\\$(printf '%03o' $(($1 >> 8 & 255)))\\$(printf '%03o' $(($1 & 255)))"
}

if [ "${1:-}" = --resources ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  render 256 "$root/resources/icon.png"
  render 128 "$work/128.png"
  # "icns", the whole length, then typed entries: ic07 is the 128 px PNG, ic08 the 256 px one.
  for entry in "ic07 $work/128.png" "ic08 $root/resources/icon.png"; do
    set -- $entry
    { printf '%s' "$1"; be32 $((8 + $(stat -c %s "$2"))); cat "$2"; } >>"$work/body"
  done
  { printf 'icns'; be32 $((8 + $(stat -c %s "$work/body"))); cat "$work/body"; } >"$root/resources/icon.icns"
  exit 0
fi

out=${1:?usage: make-icons.sh OUT | --resources}
for size in "${sizes[@]}"; do
  mkdir -p "$out/hicolor/${size}x${size}/apps"
  render "$size" "$out/hicolor/${size}x${size}/apps/kelvo.png"
done
mkdir -p "$out/hicolor/scalable/apps"
cp "$source_svg" "$out/hicolor/scalable/apps/kelvo.svg"
