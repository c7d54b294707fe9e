#!/usr/bin/env bash
# Draws drak.exe's icon once (a blue tile with a white "D" over an archive band) into
# resources/drak.ico, at the sizes Windows shows: 16, 24, 32, 48 and 256 pixels.
#   bash scripts/art/icon.sh        (needs ImageMagick: apt-get install imagemagick)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
convert -size 256x256 xc:none \
  -fill '#1F4E79' -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill '#E4EBF3' -draw 'rectangle 8,176 247,204' \
  -font "$FONT" -pointsize 190 -fill white -gravity center -annotate +0-14 'D' \
  "$WORK/256.png"
sizes=()
for s in 16 24 32 48; do
  convert "$WORK/256.png" -resize "${s}x${s}" "$WORK/$s.png"
  sizes+=("$WORK/$s.png")
done
convert "${sizes[@]}" "$WORK/256.png" "$ROOT/resources/drak.ico"
echo "icon: $ROOT/resources/drak.ico"
