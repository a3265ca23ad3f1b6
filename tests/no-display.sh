#!/bin/sh
# Without a display the program must say so in one line and exit non-zero:
# none set at all, and an X display that does not answer.
# Usage: no-display.sh PROGRAM
set -u
failed=0
check() {
    label=$1
    shift
    err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" 2>&1 >/dev/null)
    status=$?
    echo "$label: exit $status: $err"
    if [ "$status" -eq 0 ] || [ "$status" -gt 125 ] ||
        [ "$(printf '%s\n' "$err" | wc -l)" -ne 1 ] ||
        ! printf '%s' "$err" | grep -q "display"; then
        failed=1
    fi
}
check "no display" "$1"
check "dead display" env DISPLAY=:4711 "$1"
exit "$failed"
