#!/usr/bin/env bash
# wine-logged.sh with Wine's 32-bit loader: the i686 test programs, in the same prefix and
# session as the 64-bit ones (a prefix made with wine32 beside wine64 runs both).
# Usage: wine32-logged.sh PROGRAM [ARGS...]
export KELBRIN_WINE_LOADER=/usr/lib/wine/wine
exec "$(dirname "$0")/wine-logged.sh" "$@"
