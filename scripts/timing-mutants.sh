#!/usr/bin/env bash
# Builds the updater with each timing fault (KELBRIN_TEST_MUTANT) in build/win64-mutant and runs
# the timed end-to-end cases against it: every fault must fail at least one of them. Prints, for
# each fault, the cases that failed and the checks that caught it.
# Usage: scripts/timing-mutants.sh [MUTANT...]
set -euo pipefail
cd "$(dirname "$0")/.."
mutants=("$@")
[ ${#mutants[@]} -gt 0 ] || mutants=(extra_pause1 extra_pause2 extra_pause3 no_pause1 no_pause2 no_pause3
                                     long_wait short_wait)
build=build/win64-mutant
cases='e2e\.(full_update|first_installation|closed_during_download|waits_for_running_application|stops_waiting_after_30_seconds)$'

uncaught=0
for mutant in "${mutants[@]}"; do
  cmake --preset win64 -B "$build" -DKELBRIN_TEST_MUTANT="$mutant" >/dev/null
  cmake --build "$build" -j 4 --target Kelbrin kelbrin-driver kelbrin-driver-hook \
    sample-app-v1 sample-app-v2 >/dev/null
  log=$build/mutant-$mutant.log
  scripts/with-wine.sh "$build" ctest --test-dir "$build" -R "$cases" -V >"$log" 2>&1 || true
  failing=$(grep -oE 'Test +#[0-9]+: e2e\.[a-z_0-9]+ [.]+\*+Failed' "$log" | sed -E 's/.*(e2e\.[a-z_0-9]+).*/\1/' | tr '\n' ' ')
  echo "$mutant: failed: ${failing:-NONE}"
  grep -E '^[0-9]+:   - ' "$log" | sed 's/^[0-9]*: /    /' | sort -u || true
  [ -n "$failing" ] || uncaught=1
done
cmake --preset win64 -B "$build" -DKELBRIN_TEST_MUTANT= >/dev/null
exit $uncaught
