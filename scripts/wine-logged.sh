#!/usr/bin/env bash
# wine64 for test programs: the program's standard output passes through unchanged, its
# standard error once it has ended; Wine's own messages (err:, fixme:, "wine: ...") go to the
# run's log, $KELBRIN_WINE_LOG, with the program's name, and so does every non-zero exit.
# Usage: wine-logged.sh PROGRAM [ARGS...]
# KELBRIN_WINE_LOADER names another loader (wine32-logged.sh: the 32-bit one).
#
# Wine maps the system's shared user data at the fixed address 0x7ffe0000 while it starts a
# process. Debian's wine64 loader is not position-independent and lies at 0x7d000000, and the
# kernel puts its heap at a random place in the 1 GiB after it: now and then the heap covers
# that address and the process ends at once ("failed to map the shared user data", no output).
# Without address randomisation the heap follows the loader directly; the personality is
# inherited by every process the program starts. Should the failure still happen, the program
# never ran, so it is started once more, and the log says so.
loader=${KELBRIN_WINE_LOADER:-/usr/lib/wine/wine64}
log=${KELBRIN_WINE_LOG:-/dev/null}
norandom=(setarch "$(uname -m)" -R)
signature="failed to map the shared user data"
name=$(basename -- "${1:-}")

# Standard error goes to a file, not a pipe: Wine's helper processes that a program starts
# inherit it and may outlive the program, and a pipe would keep this script waiting for them.
err_file=$(mktemp)
trap 'rm -f "$err_file"' EXIT
run_once() {  # $1: the tag of this start in the log
  "${norandom[@]}" "$loader" "${@:2}" 2>"$err_file"
  local status=$?
  awk -v logfile="$log" -v tag="$1" '
    /^[0-9a-f]+:(err|fixme|warn|trace):|^(err|fixme|warn):|^wine: |^wine client error|^preloader: / {
      print tag ": " $0 >> logfile; next }
    { print > "/dev/stderr" }' "$err_file"
  : > "$err_file"
  return "$status"
}

for attempt in 1 2; do
  tag="$name[$$.$attempt]"
  start=$(date +%s.%N)
  run_once "$tag" "$@"
  status=$?
  [ "$status" = 0 ] && exit 0
  awk -v s="$start" -v e="$(date +%s.%N)" -v tag="$tag" -v st="$status" -v cmd="$*" \
    'BEGIN { printf "%s: exit %d after %.3f s: %s\n", tag, st, e - s, cmd }' >> "$log"
  [ "$log" != /dev/null ] && grep -qF "$tag: " "$log" 2>/dev/null &&
    grep -F "$tag: " "$log" | grep -qF "$signature" || break
  [ "$attempt" = 1 ] && echo "$tag: retried: Wine did not start it ($signature)" >> "$log"
done
exit "$status"
