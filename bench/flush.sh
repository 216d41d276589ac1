#!/usr/bin/env bash
# What the staging's flushes cost (a script that prints figures, not a test): the app and many
# corpora of bench/run.sh (made here if missing) extracted natively into an empty folder as the
# staging does, with its files asked to be flushed (on POSIX that is left to the one syncfs of
# the volume that follows), against the same extraction without flushes (and the `sync` after it, the writing the kernel does later
# anyway). Environment: BENCH_SCALE (1), BENCH_RUNS (3).
set -euo pipefail
cd "$(dirname "$0")/.."
scale=${BENCH_SCALE:-1}
runs=${BENCH_RUNS:-3}
cmake --preset native-release >/dev/null
cmake --build --preset native-release -j2 --target platform update zip rtl >/dev/null
release=build/native-release
bin=build/bench/bin
mkdir -p "$bin"
g++ -O2 -std=c++17 bench/make_corpus.cpp -o "$bin/make_corpus"
g++ -O2 -DNDEBUG -std=c++17 -Isrc bench/staged_update.cpp "$release/src/platform/libplatform.a" \
  "$release/src/update/libupdate.a" "$release/src/zip/libzip.a" "$release/src/rtl/librtl.a" -ldeflate \
  -o "$bin/staged_update"
exec python3 bench/flush.py --bin "$bin" --scale "$scale" --runs "$runs"
