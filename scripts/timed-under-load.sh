#!/usr/bin/env bash
# The end-to-end cases with timed checks, ROUNDS times in a row, with BUSY processes that spin
# beside them (8 and 5 unless given): a correct updater must pass them all on a loaded machine.
# Prints each case's spans and a line per round. Needs the win64 tree built.
# Usage: scripts/timed-under-load.sh [ROUNDS] [BUSY] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
busy=${2:-8}
build=${3:-build/win64}
cases='e2e\.(full_update|first_installation|earlier_backup_left|quoted_path_with_spaces|hash_matches|third_argument_ignored|closed_during_download|answers_during_update|waits_for_running_application|stops_waiting_after_30_seconds|ended_during_staging)$'

spinners=()
stop() { for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap stop EXIT
for _ in $(seq "$busy"); do (while :; do :; done) & spinners+=($!); done

failed=0
for round in $(seq "$rounds"); do
  log=$build/timed-round-$round.log
  if scripts/with-wine.sh "$build" ctest --test-dir "$build" -R "$cases" -V >"$log" 2>&1; then
    result=passed
  else
    result=FAILED
    failed=1
  fi
  grep -E 'span:|  - ' "$log" | sed 's/^[0-9]*: //' || true
  echo "round $round with $busy busy processes: $result ($(grep -E '% tests passed' "$log"))"
done
exit $failed
