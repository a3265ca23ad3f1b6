#!/bin/sh
# Without any display the program must say so in one line and exit non-zero.
# Usage: no-display.sh PROGRAM
set -u
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" 2>&1 >/dev/null)
status=$?
echo "exit $status: $err"
[ "$status" -ne 0 ] || exit 1
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || exit 1
printf '%s' "$err" | grep -q "display" || exit 1
