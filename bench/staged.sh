#!/usr/bin/env bash
# The staged update's figures (a script that prints figures, not a test): on the app and tiny
# corpora of bench/run.sh (made first with BENCH_RUNS=0 bench/run.sh if missing), the update's
# unpacking (staging + swap) against the check + extraction it replaced, both over an installed
# old version (every file replaced) and into an empty folder (a first installation); the swap's
# own time; the extra disk space. Environment: BENCH_SCALE (1), BENCH_RUNS (3).
set -euo pipefail
cd "$(dirname "$0")/.."
scale=${BENCH_SCALE:-1}
runs=${BENCH_RUNS:-3}
base=build/bench/scale-$scale
if [ ! -f "$base/archives/app-deflate.zip" ] || [ ! -f "$base/archives/tiny-deflate.zip" ]; then
  BENCH_RUNS=0 BENCH_ONLY="app-deflate tiny-deflate" bench/run.sh
fi
tool=$(bench/build_staged_update.sh)
exec python3 bench/staged.py --bin "$(dirname "$tool")" --base "$base" --runs "$runs"
