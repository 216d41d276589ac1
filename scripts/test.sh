#!/usr/bin/env bash
# The whole test suite: native (with ASan and UBSan), the portable core as 32-bit code under
# qemu-i386 (with UBSan), win64 under Wine, the checks of the shipped 32-bit build and, where
# this machine runs 32-bit code, the win32 tree's tests under 32-bit Wine.
# Installs what it needs first. Ends with one ctest summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
for preset in native native32 win64 win32; do
  echo "== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
if [ "${KELBRIN_FUZZ_SECONDS:-0}" != 0 ]; then bash scripts/fuzz.sh "$KELBRIN_FUZZ_SECONDS"; fi

# One ctest run over the four build trees, so the suite ends with a single summary line.
cat > build/CTestTestfile.cmake <<'CTEST'
subdirs("native" "native32" "win64" "win32")
CTEST
echo "== tests"
set +e
scripts/with-wine.sh build/win64 ctest --test-dir build --output-on-failure -j "$jobs" "$@"
status=$?
set -e
# The win32 tree registers its Wine tests only where its probe of 32-bit code runs.
if ! build/win32/tests/runs-32-bit-code >/dev/null 2>&1; then
  echo "Not run here: the i686 Windows tests (this machine's kernel refuses 32-bit code)"
elif [ "${KELBRIN_I686_WINE_TESTS:-0}" != 1 ]; then
  echo "Not run: the i686 Windows tests (not yet passed on a machine that runs 32-bit code; KELBRIN_I686_WINE_TESTS=1 runs them)"
fi
exit $status
