#!/usr/bin/env bash
# Fuzzes the ZIP engine for SECONDS (default 60): builds the libFuzzer targets with clang, ASan
# and UBSan in build/fuzz, seeds them with the shared corpus, the test archives and the named
# seeds of fuzz/make_seeds.py, and runs them on at most two processes for SECONDS in all: the
# extraction and its check (zip_fuzz), and the same input through one worker and through four
# (zip_differential_fuzz), side by side on two processors, one after the other on one. Both
# grow one corpus. Exits non-zero on any crash, leak, sanitizer report, hang, memory blow-up,
# write outside the target directory or outcome that depends on the workers.
# The fuzzers' own output goes to build/fuzz/fuzz-N.log; only a summary is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build/fuzz
seeds=$build/seeds
corpus=$build/corpus          # grows from run to run
artifacts=$build/artifacts
shared=../shared/corpus

mkdir -p "$build"
echo "== fuzz: building $build"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKELBRIN_FUZZ=ON -DKELBRIN_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 \
  || { tail -20 "$build/configure.log"; exit 1; }
cmake --build "$build" -j2 --target zip_fuzz zip_differential_fuzz contained_file_system_test >"$build/build.log" 2>&1 \
  || { grep -E "error|FAILED" "$build/build.log" | head -20; exit 1; }
"$build/fuzz/contained_file_system_test" --gtest_brief=1 >"$build/contained_file_system_test.log" 2>&1 \
  || { tail -30 "$build/contained_file_system_test.log"; exit 1; }

rm -rf "$seeds" "$artifacts"
mkdir -p "$seeds" "$corpus" "$artifacts"
if [ -d "$shared" ]; then
  while IFS= read -r -d '' f; do
    rel=${f#"$shared"/}
    # Claims a size between 2 and 4 GiB: a test of the writer, not of the reader.
    [ "$rel" = dotnet/StrangeZipFiles_fileLengthGreaterIntLessUInt.zip ] && continue
    cp "$f" "$seeds/shared_${rel//\//_}"
  done < <(find "$shared" -type f ! -name '*.md' ! -name '*.tsv' -print0)
fi
while IFS= read -r -d '' f; do
  rel=${f#tests/}
  cp "$f" "$seeds/tests_${rel//\//_}"
done < <(find tests -type f -name '*.zip' -print0)
python3 fuzz/make_seeds.py "$seeds"

targets=(zip_fuzz zip_differential_fuzz)
jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2
# Two processors: each target runs the whole time; one: each runs half of it.
each=$seconds
[ "$jobs" -lt 2 ] && each=$(( (seconds + 1) / 2 ))
options=(-max_total_time="$each" -max_len=1048576 -rss_limit_mb=2048 -timeout=10
  -dict=fuzz/zip.dict -artifact_prefix="$artifacts/" -print_final_stats=1)
echo "== fuzz: $seconds s on $jobs process(es) for ${targets[*]}, $(find "$seeds" -type f | wc -l) seeds, logs in $build/fuzz-*.log"
# Independent processes rather than -fork: each stops at its first finding with a non-zero
# status and keeps the sanitizer's report in its own log.
status=0
pids=()
for i in "${!targets[@]}"; do
  n=$((i + 1))
  "$build/fuzz/${targets[$i]}" "${options[@]}" -seed="$n" "$corpus" "$seeds" >"$build/fuzz-$n.log" 2>&1 &
  pids+=($!)
  if [ "$jobs" -lt 2 ]; then wait "$!" || status=$?; pids=(); fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=$?; done

findings=$(find "$artifacts" -type f | sort)
for i in "${!targets[@]}"; do
  n=$((i + 1))
  grep -E '^#[0-9]+' "$build/fuzz-$n.log" | tail -1 | sed "s/^/   ${targets[$i]}: /" || true
done
echo "== fuzz: corpus $(find "$corpus" -type f | wc -l) inputs"
if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
  echo "== fuzz: FAILED (exit status $status)"
  cat "$build"/fuzz-*.log | grep -E 'CONTAINMENT|CONTRACT|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|SUMMARY|deadly signal|Test unit written' \
    | head -20 || true
  for f in $findings; do
    echo "   finding: $f (reproduce: KELBRIN_FUZZ_PRINT=1 $build/fuzz/<target> $f, the target named in its log)"
  done
  exit 1
fi
echo "== fuzz: no findings"
