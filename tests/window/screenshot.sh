#!/usr/bin/env bash
# Regenerates docs/window.png: the update window at 96 DPI, as the window test photographs it.
# Usage: tests/window/screenshot.sh [BUILD_DIR]   (a win64 build; default build/win64)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/win64}
cmake --build "$build" --target Kelbrin kelbrin-window-probe
"$root/scripts/with-wine.sh" "$build" ctest --test-dir "$build" -R '^window\.dpi96$' \
  --output-on-failure || echo "note: the window test failed; the screenshot is still the program's own" >&2
shot="$build/tests/window/dpi96/window.png"
[ -f "$shot" ] || { echo "no screenshot at $shot" >&2; exit 1; }
mkdir -p "$root/docs"
cp "$shot" "$root/docs/window.png"
echo "docs/window.png updated from $shot"
