#!/usr/bin/env bash
# Regenerates the program's picture and icon in src/app/res/ from the SVG sources here.
# Needs rsvg-convert (librsvg2-bin), ImageMagick's convert and python3.
set -euo pipefail
art=$(cd "$(dirname "$0")" && pwd)
res=$(cd "$art/../src/app/res" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Rendered by rsvg-convert, unpacked to raw RGBA by ImageMagick, packed by encode_image.py.
rgba() {  # SVG WIDTH HEIGHT -> raw RGBA on standard output
  rsvg-convert -w "$2" -h "$3" -f png -o "$tmp/render.png" "$1"
  convert "$tmp/render.png" -depth 8 rgba:-
}

rgba "$art/atualizando.svg" 969 596 | python3 "$art/encode_image.py" png 969 596 "$res/atualizando.png"
rgba "$art/icon.svg" 48 48 | python3 "$art/encode_image.py" ico 48 "$res/Kelbrin.ico"
echo "wrote $res/atualizando.png and $res/Kelbrin.ico"
