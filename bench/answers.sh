#!/usr/bin/env bash
# How soon the update window answers over a whole update (a script that prints figures, not a
# test). Builds the win64 preset, then runs the end-to-end case answers_during_update under Wine
# with a larger package: a probe sends WM_NULL every 20 ms from the start of the download to
# the exit, and the worst and the 99th-percentile answer time are printed, for this build and,
# when given, for another updater (an older build, for "before").
# Usage: bench/answers.sh [OTHER_KELBRIN_EXE [LABEL]]
# Environment:
#   BENCH_LARGE_MB=2048   size of the package's large entry (it packs some sixtyfold)
#   BENCH_RATE=2000000    bytes a second the package server sends
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/win64
large_mb=${BENCH_LARGE_MB:-2048}
rate=${BENCH_RATE:-2000000}

cmake --preset win64 >/dev/null
cmake --build --preset win64 -j2 --target Kelbrin kelbrin-driver kelbrin-driver-hook \
  sample-app-v1 sample-app-v2 >/dev/null

updaters=("this build=$root/$build/src/app/Kelbrin.exe")
if [ $# -ge 1 ]; then updaters=("${2:-other}=$(realpath "$1")" "${updaters[@]}"); fi

run_one() {  # LABEL EXE
  local scratch=$root/build/bench/answers/${1// /-}
  scripts/with-wine.sh "$build" python3 tests/e2e/run_case.py answers_during_update \
    --updater "$2" --driver "$build/tests/e2e/kelbrin-driver.exe" \
    --app-v1 "$build/tests/e2e/sample-app-v1.exe" --app-v2 "$build/tests/e2e/sample-app-v2.exe" \
    --wine /usr/lib/wine/wine64 --scratch "$scratch" --large-mb "$large_mb" --rate "$rate" \
    >"$scratch.log" 2>&1 || true
  rm -rf "$scratch/work"  # the large entry
  local package answers
  package=$(grep -m1 '^package:' "$scratch.log" || echo "package: ?")
  answers=$(grep -m1 '^answers:' "$scratch.log" || echo "answers: none (see $scratch.log)")
  printf '%s\t%s\t%s\n' "$1" "$package" "$answers"
}

mkdir -p build/bench/answers
echo "| updater | answers from download to exit | worst | 99th percentile |"
echo "|---|---|---|---|"
for entry in "${updaters[@]}"; do
  label=${entry%%=*}
  line=$(run_one "$label" "${entry#*=}")
  echo "note: $(cut -f2 <<<"$line")" >&2
  python3 - "$line" <<'PY'
import re, sys
label, _, answers = sys.argv[1].split("\t")
m = re.search(r"answers: (\d+) .* worst ([\d.]+) ms, 99th percentile ([\d.]+) ms", answers)
if m:
    print(f"| {label} | {m.group(1)} | {float(m.group(2)):.0f} ms | {float(m.group(3)):.0f} ms |")
else:
    print(f"| {label} | {answers} | | |")
PY
done
