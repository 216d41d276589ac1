#!/usr/bin/env bash
# Runs a command inside a Wine session of its own: a prefix inside the build tree (made once),
# one wineserver kept alive for the whole command, and an Xvfb display on a free number.
# Usage: scripts/with-wine.sh BUILD_DIR COMMAND [ARGS...]
# The command sees WINEPREFIX, DISPLAY, WINEDEBUG, WINELOADER and KELBRIN_WINE set; programs
# started through KELBRIN_WINE (scripts/wine-logged.sh, the tests' emulator) keep Wine's own
# messages in KELBRIN_WINE_LOG, BUILD_DIR/wine.log unless an outer session set it.
set -euo pipefail

build_dir=$(realpath "$1"); shift
export WINEPREFIX="$build_dir/wineprefix"
# Wine's errors are kept (in the log, for programs started through KELBRIN_WINE); its many
# notes on unimplemented corners are not.
export WINEDEBUG="${WINEDEBUG:-fixme-all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINELOADER=/usr/lib/wine/wine64
export KELBRIN_WINE="$(cd "$(dirname "$0")" && pwd)/wine-logged.sh"
if [ -z "${KELBRIN_WINE_LOG:-}" ]; then
  export KELBRIN_WINE_LOG="$build_dir/wine.log"
  : > "$KELBRIN_WINE_LOG"
fi
# Wine's start-up, without address randomisation (see wine-logged.sh).
wine() { setarch "$(uname -m)" -R "$WINELOADER" "$@"; }
wineserver=/usr/lib/wine/wineserver

# Xvfb takes the first free display itself and writes its number once it accepts clients:
# several sessions may start at the same moment, and none may take another's display.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" >/dev/null 2>&1 || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 200); do
  [ -s "$display_file" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then echo "Xvfb did not start" >&2; exit 1; fi
  sleep 0.05
done
display=$(head -n1 "$display_file")
if [ -z "$display" ]; then echo "Xvfb gave no display number" >&2; exit 1; fi
export DISPLAY=":$display"

if [ ! -f "$WINEPREFIX/.kelbrin-ready" ]; then
  echo "Making a Wine prefix in $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  wine wineboot -i </dev/null >/dev/null 2>&1 || true
  "$wineserver" -w
  # A virtual desktop gives windows a frame and keeps hide and destroy fast.
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f </dev/null >/dev/null 2>&1
  # Tahoma and Marlett give dialogs and the close glyph a real font; "Segoe UI" maps to Tahoma.
  fonts="$WINEPREFIX/drive_c/windows/Fonts"
  for f in tahoma.ttf tahomabd.ttf marlett.ttf; do
    [ -f "/usr/share/wine/fonts/$f" ] && cp "/usr/share/wine/fonts/$f" "$fonts/"
  done
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /d Tahoma /f </dev/null >/dev/null 2>&1
  "$wineserver" -w
  touch "$WINEPREFIX/.kelbrin-ready"
fi

# One persistent server for the run; helper processes started now, with stdio detached, so
# they never hold the pipes of the command below.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true
"$wineserver" -p
wine wineboot -u </dev/null >/dev/null 2>&1 || true

set +e
"$@"
status=$?
set -e
# Every program Wine did not start and that was started once more, for the run's summary.
if [ -s "$KELBRIN_WINE_LOG" ] && grep -q ': retried: ' "$KELBRIN_WINE_LOG"; then
  echo "Wine start-up retries ($KELBRIN_WINE_LOG):"
  grep ': retried: ' "$KELBRIN_WINE_LOG" | sed 's/^/  /'
fi
exit $status
