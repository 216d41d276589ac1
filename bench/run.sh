#!/usr/bin/env bash
# The extraction benchmark (a script that prints figures, not a test). Builds kelbrin-unzip
# (native-release preset) and the helper programs of bench/, generates the deterministic
# package corpus under build/bench/, packs it with deflate, Deflate64 and stored, and times
# kelbrin-unzip against unzip, 7z and bsdtar, with zlib's in-memory inflate and cp -r as the
# limit. Environment:
#   BENCH_SCALE=1     sizes and counts of the corpus (0.1 for a quick run)
#   BENCH_RUNS=3      timed runs of each program on each archive (the median is shown)
#   BENCH_ONLY=...    only these archives, e.g. "app-deflate tiny-stored" (or corpora: "huge")
#   BENCH_RUNS=0 only generates the corpus and packs the archives.
#   BENCH_ZLIB_REF=ca89674  the commit of the engine before libdeflate and the workers
#   BENCH_BASE=<commit>     also time kelbrin-unzip as built from that commit ("kelbrin base")
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset native-release >/dev/null
cmake --build --preset native-release -j2 --target kelbrin-unzip platform zip rtl >/dev/null

release=build/native-release
bin=build/bench/bin
mkdir -p "$bin"
g++ -O2 -std=c++17 bench/make_corpus.cpp -o "$bin/make_corpus"
g++ -O2 -std=c++17 bench/inflate_limit.cpp -lz -ldeflate -o "$bin/inflate_limit"
g++ -O2 -std=c++17 bench/make_tree.cpp -o "$bin/make_tree"
g++ -O2 -DNDEBUG -std=c++17 -Isrc bench/check_zip.cpp "$release/src/platform/libplatform.a" \
  "$release/src/zip/libzip.a" "$release/src/rtl/librtl.a" -ldeflate -o "$bin/check_zip"
g++ -O2 -DNDEBUG -std=c++17 -Isrc bench/decode_speed.cpp "$release/src/zip/libzip.a" "$release/src/rtl/librtl.a" \
  -lz -o "$bin/decode_speed"

# The same engine with every entry streamed by our own decoder (no whole-entry libdeflate),
# so that the gain of each part shows.
stream=build/bench/stream-only
cmake -S . -B "$stream" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELBRIN_STREAM_ONLY=ON >/dev/null
cmake --build "$stream" -j2 --target kelbrin-unzip >/dev/null

# The engine as it was before libdeflate and the workers (zlib, every entry streamed, one
# thread), built from its commit, so that the gain of the whole change shows in the same run.
zlib_ref=${BENCH_ZLIB_REF:-ca89674}
# kelbrin-unzip as built from commit $1 into the folder $2, once.
build_unzip_from() {
  local rev=$1 dir=$2
  [ -x "$dir/build/tools/kelbrin-unzip/kelbrin-unzip" ] && return
  rm -rf "$dir" && mkdir -p "$dir/src"
  git archive "$rev" | tar -x -C "$dir/src"
  cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKELBRIN_CORPUS_DIR="$(cd .. && pwd)/shared/corpus" >/dev/null
  cmake --build "$dir/build" -j2 --target kelbrin-unzip >/dev/null
}
zlib=build/bench/zlib-engine
build_unzip_from "$zlib_ref" "$zlib"

# BENCH_BASE=<commit>: the same program built from that commit too ("kelbrin base"), so that a
# change's before and after are timed in one run.
base_args=()
if [ -n "${BENCH_BASE:-}" ]; then
  base_rev=$(git rev-parse --short "$BENCH_BASE")
  base=build/bench/base-$base_rev
  build_unzip_from "$base_rev" "$base"
  base_args=(--kelbrin-base "$base/build/tools/kelbrin-unzip/kelbrin-unzip" --base-name "$base_rev")
fi

exec python3 bench/bench.py "${base_args[@]}" --kelbrin "$release/tools/kelbrin-unzip/kelbrin-unzip" \
  --kelbrin-stream "$stream/tools/kelbrin-unzip/kelbrin-unzip" \
  --kelbrin-zlib "$zlib/build/tools/kelbrin-unzip/kelbrin-unzip" --bin "$bin" --work build/bench
