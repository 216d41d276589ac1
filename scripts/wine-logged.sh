#!/usr/bin/env bash
# wine64 for test programs: the program's own output passes through unchanged; Wine's own
# messages (err:, fixme:, "wine: ...") go to the run's log, $KELBRIN_WINE_LOG, with the
# program's name, and so does every non-zero exit with its time. Without a log it is plain wine64.
# Usage: wine-logged.sh PROGRAM [ARGS...]
loader=/usr/lib/wine/wine64
log=${KELBRIN_WINE_LOG:-}
if [ -z "$log" ]; then exec "$loader" "$@"; fi

name=$(basename -- "${1:-}")
start=$(date +%s.%N)
{ "$loader" "$@" 2>&1 1>&3 3>&- |
    awk -v logfile="$log" -v tag="$name[$$]" '
      /^[0-9a-f]+:(err|fixme|warn|trace):|^(err|fixme|warn):|^wine: |^wine client error|^preloader: / {
        print tag ": " $0 >> logfile; fflush(logfile); next }
      { print; fflush() }' >&2
  exit "${PIPESTATUS[0]}"
} 3>&1
status=$?
if [ "$status" != 0 ]; then
  awk -v s="$start" -v e="$(date +%s.%N)" -v tag="$name[$$]" -v st="$status" -v cmd="$*" \
    'BEGIN { printf "%s: exit %d after %.3f s: %s\n", tag, st, e - s, cmd }' >> "$log"
fi
exit "$status"
