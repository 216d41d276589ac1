#!/usr/bin/env bash
# Builds bench/staged_update against the release tree's libraries and prints its path, for the
# benchmarks of the staged update (bench/staged.sh, bench/many_files.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native-release >/dev/null
cmake --build --preset native-release -j2 --target platform update zip rtl >/dev/null
release=build/native-release
bin=build/bench/bin
mkdir -p "$bin"
g++ -O2 -DNDEBUG -std=c++17 -Isrc bench/staged_update.cpp "$release/src/platform/libplatform.a" \
  "$release/src/update/libupdate.a" "$release/src/zip/libzip.a" "$release/src/rtl/librtl.a" \
  -ldeflate -pthread -o "$bin/staged_update"
echo "$bin/staged_update"
