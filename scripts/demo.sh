#!/usr/bin/env bash
# The main job, shown end to end: builds the 64-bit updater, makes a scratch folder with a
# sample application (version 1) and a package App.zip holding version 2, serves the package
# on 127.0.0.1, runs Kelbrin.exe URL APPPATH under Wine on a private Xvfb display, takes a
# screenshot mid-run and reports what happened. Exit 0 when the application was updated and
# started again, non-zero otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

build=${KELBRIN_DEMO_BUILD:-build/win64}
echo "== build ($build)"
cmake --preset win64 -B "$build" >/dev/null
cmake --build "$build" -j 2 --target Kelbrin
updater=$build/src/app/Kelbrin.exe
[ -f "$updater" ] || { echo "Kelbrin.exe was not built" >&2; exit 1; }

demo=build/demo
work=$demo/run
rm -rf "$work" "$demo/package" "$demo/window.png"
mkdir -p "$work" "$demo/package"

# The sample application of the end-to-end tests: each start appends a line with its version
# to "<exe>.started.txt".
cmake --build "$build" -j 2 --target sample-app-v1 sample-app-v2 >/dev/null
cp "$build/tests/e2e/sample-app-v1.exe" "$work/App.exe"
cp "$build/tests/e2e/sample-app-v2.exe" "$demo/package/App.exe"
echo "version 2 of the application" > "$demo/package/LEIA-ME.txt"
(cd "$demo/package" && zip -q -X ../App.zip App.exe LEIA-ME.txt)
cp "$updater" "$work/Kelbrin.exe"
cp "$demo/App.zip" "$demo/served-App.zip"

# A package server on 127.0.0.1 only, on a free port, for two minutes at most.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$demo/www"
cp "$demo/App.zip" "$demo/www/App.zip"
timeout 120 python3 -m http.server "$port" --bind 127.0.0.1 --directory "$demo/www" \
  >"$demo/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  sleep 0.1
done

echo "== before"
ls -l "$work"

abs=$(realpath "$work")
app_path="Z:${abs//\//\\}\\App.exe"
url="http://127.0.0.1:$port/App.zip"
echo "== run: Kelbrin.exe $url $app_path   (current directory $abs)"

# Runs inside the Wine session: the updater in the background, a screenshot while it shows its
# window, then a bounded wait for it to end.
cat > "$demo/session.sh" <<'SESSION'
set -u
work=$1 url=$2 app_path=$3 shot=$4
cd "$work"
start=$(date +%s%N)
"$WINELOADER" Kelbrin.exe "$url" "$app_path" </dev/null >/dev/null 2>&1 &
pid=$!
# A screenshot every half second while it runs; the richest one (the window with its picture
# and status text, not the empty desktop of the first moments) is kept.
shots=$(dirname "$shot")/shots
rm -rf "$shots"; mkdir -p "$shots"
for i in $(seq 120); do
  kill -0 $pid 2>/dev/null || break
  import -window root "$shots/$(printf %03d "$i").png" 2>/dev/null
  sleep 0.5
done
best=$(ls -S "$shots"/*.png 2>/dev/null | head -1)
if [ -n "$best" ]; then cp "$best" "$shot"; else echo "(no screenshot)"; fi
if kill -0 $pid 2>/dev/null; then
  echo "updater still running after 60 s: stopping it"
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
  exit 2
fi
wait $pid
status=$?
end=$(date +%s%N)
tenths=$(((end - start) / 100000000))
printf 'updater exit status %s after %d.%d s\n' "$status" $((tenths / 10)) $((tenths % 10))
# The started application writes its marker right away; give it a moment.
for _ in $(seq 50); do
  [ -f App.exe.started.txt ] && break
  sleep 0.1
done
SESSION
scripts/with-wine.sh "$build" bash "$demo/session.sh" "$abs" "$url" "$app_path" \
  "$(realpath "$demo")/window.png" || true

echo "== after"
ls -l "$work"
echo "== requests the server saw"
cat "$demo/server.log" || true

ok=1
cmp -s "$work/App.exe" "$demo/package/App.exe" && echo "App.exe is version 2" || { echo "App.exe was NOT replaced"; ok=0; }
[ ! -e "$work/App_old.exe" ] && echo "backup App_old.exe removed" || { echo "backup App_old.exe left"; ok=0; }
[ ! -e "$work/App.zip" ] && echo "package App.zip removed" || { echo "package App.zip left"; ok=0; }
[ -f "$work/LEIA-ME.txt" ] && echo "LEIA-ME.txt unpacked" || { echo "LEIA-ME.txt missing"; ok=0; }
if [ -f "$work/App.exe.started.txt" ]; then
  echo "the application was started again; its marker says:"
  sed 's/^/  /' "$work/App.exe.started.txt"
  grep -q v2 "$work/App.exe.started.txt" || ok=0
else
  echo "the application did NOT start (no marker)"; ok=0
fi
[ -f "$demo/window.png" ] && echo "screenshot: $root/$demo/window.png"
if [ $ok = 1 ]; then echo "== update done"; exit 0; fi
echo "== update FAILED"; exit 1
