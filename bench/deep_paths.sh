#!/usr/bin/env bash
# Deep paths: time and peak memory of kelbrin-unzip (native-release) against the depth of an
# entry's path, to show that making its directories grows linearly. Prints figures, not a test.
#   one entry:    "a/" x N + "f", for growing N, up to and past what the system takes
#   300 entries:  each in a folder of its own N levels deep
# Environment: DEEP_RUNS=3 (runs per case; the median is shown).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset native-release >/dev/null
cmake --build --preset native-release -j2 --target kelbrin-unzip >/dev/null
exec python3 bench/deep_paths.py --kelbrin build/native-release/tools/kelbrin-unzip/kelbrin-unzip \
  --work build/bench/deep --runs "${DEEP_RUNS:-3}"
