#!/usr/bin/env bash
# Renders icons/icon.svg into the PNG, ICO and ICNS icons of the bundle.
# Needs ImageMagick (convert). Run from anywhere; writes next to this script.
set -euo pipefail
cd "$(dirname "$0")"

render() {  # render SIZE OUTPUT
  # -background none keeps the SVG's own (full-bleed, opaque) background;
  # the PNGs are written as 8-bit RGBA.
  convert -background none -density 384 icon.svg -resize "$1x$1" \
    -define png:color-type=6 -depth 8 "PNG32:$2"
}

render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png
render 512 icon.png

convert icon.png -define icon:auto-resize=256,128,64,48,32,16 icon.ico
# ImageMagick writes ICNS only when built with that coder; it is optional.
if convert -list format 2>/dev/null | grep -qi '^ *ICNS'; then
  convert icon.png icon.icns || echo "make-icons: icon.icns skipped (ImageMagick could not write it)" >&2
else
  echo "make-icons: icon.icns skipped (no ICNS support in ImageMagick)" >&2
fi
