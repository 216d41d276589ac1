#!/usr/bin/env bash
# Runs a command inside a Wine session of its own: a prefix inside the build tree (made once),
# one wineserver kept alive for the whole command, and an Xvfb display on a free number.
# Usage: scripts/with-wine.sh BUILD_DIR COMMAND [ARGS...]
# The command sees WINEPREFIX, DISPLAY, WINEDEBUG, WINELOADER and KELBRIN_WINE set.
set -euo pipefail

build_dir=$(realpath "$1"); shift
export WINEPREFIX="$build_dir/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINELOADER=/usr/lib/wine/wine64
export KELBRIN_WINE=$WINELOADER
wine=$WINELOADER
wineserver=/usr/lib/wine/wineserver

# A free display number: no lock file and no socket.
display=99
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
  display=$((display + 1))
done
export DISPLAY=":$display"

Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" >/dev/null 2>&1 || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.05
done

if [ ! -f "$WINEPREFIX/.kelbrin-ready" ]; then
  echo "Making a Wine prefix in $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  "$wine" wineboot -i </dev/null >/dev/null 2>&1 || true
  "$wineserver" -w
  # A virtual desktop gives windows a frame and keeps hide and destroy fast.
  "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f </dev/null >/dev/null 2>&1
  # Tahoma and Marlett give dialogs and the close glyph a real font; "Segoe UI" maps to Tahoma.
  fonts="$WINEPREFIX/drive_c/windows/Fonts"
  for f in tahoma.ttf tahomabd.ttf marlett.ttf; do
    [ -f "/usr/share/wine/fonts/$f" ] && cp "/usr/share/wine/fonts/$f" "$fonts/"
  done
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /d Tahoma /f </dev/null >/dev/null 2>&1
  "$wineserver" -w
  touch "$WINEPREFIX/.kelbrin-ready"
fi

# One persistent server for the run; helper processes started now, with stdio detached, so
# they never hold the pipes of the command below.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true
"$wineserver" -p
"$wine" wineboot -u </dev/null >/dev/null 2>&1 || true

set +e
"$@"
status=$?
set -e
exit $status
