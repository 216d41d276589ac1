#!/usr/bin/env bash
# The user's wait on a large installed folder (a script that prints figures, not a test): for
# 3,000 and 30,000 installed files (BENCH_FILES), every one replaced by the package:
#   natively (native-release, bench/staged_update): the staging and swap (the work between the
#   end of the download and the success text, without the pause after the move), the removal of
#   the old version, and the longest time between two runs of the window's messages;
#   under Wine (win64): the end-to-end case answers_with_many_files with --files N, probing the
#   window every 20 ms: the end of the download to the success text, the success text to the
#   application's start, and the longest answer outside the three pauses; for this build and,
#   when given, another updater (an older build, for "before").
# Under Wine 30,000 files take minutes a run: one run each.
# Usage: bench/many_files.sh [OTHER_KELBRIN_EXE [LABEL]]
# Environment: BENCH_FILES ("3000 30000"), BENCH_RUNS (3, native only), BENCH_ONLY (native|wine).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
files=${BENCH_FILES:-3000 30000}
only=${BENCH_ONLY:-}

if [ "$only" != wine ]; then
  tool=$(bench/build_staged_update.sh)
  echo "Natively:"
  # shellcheck disable=SC2086
  python3 bench/many_files.py --tool "$tool" --scratch build/bench/many_files \
    --runs "${BENCH_RUNS:-3}" --files $files
  echo
fi
[ "$only" = native ] && exit 0

build=build/win64
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j2 --target Kelbrin kelbrin-driver kelbrin-driver-hook \
  sample-app-v1 sample-app-v2 >/dev/null
updaters=("this build=$root/$build/src/app/Kelbrin.exe")
if [ $# -ge 1 ]; then updaters=("${2:-other}=$(realpath "$1")" "${updaters[@]}"); fi

echo "Under Wine:"
echo "| updater | installed files | download end to success text | success text to application started | longest answer outside the pauses |"
echo "|---|---:|---:|---:|---:|"
mkdir -p build/bench/many_files_wine
for entry in "${updaters[@]}"; do
  label=${entry%%=*}
  for n in $files; do
    scratch=$root/build/bench/many_files_wine/${label// /-}-$n
    scripts/with-wine.sh "$build" python3 tests/e2e/run_case.py answers_with_many_files \
      --updater "${entry#*=}" --driver "$build/tests/e2e/kelbrin-driver.exe" \
      --app-v1 "$build/tests/e2e/sample-app-v1.exe" --app-v2 "$build/tests/e2e/sample-app-v2.exe" \
      --wine /usr/lib/wine/wine64 --scratch "$scratch" --files "$n" >"$scratch.log" 2>&1 || true
    rm -rf "$scratch/work" "$scratch/served"
    python3 - "$label" "$n" "$scratch.log" <<'PY'
import re, sys
label, n, log = sys.argv[1:]
text = open(log, encoding="utf-8", errors="replace").read()
m = re.search(r"figures: files \d+; download end to success text ([\d.]+) s; success text to "
              r"application started ([\d.]+) s; longest answer outside the pauses (\d+) ms, ([\d.]+) s", text)
if m:
    print(f"| {label} | {int(n):,} | {m.group(1)} s | {m.group(2)} s | {m.group(3)} ms (at {m.group(4)} s) |")
else:
    print(f"| {label} | {int(n):,} | no figures (see {log}) | | |")
PY
  done
done
