#!/bin/sh
# Starts the real program on a virtual X server, waits for its main window,
# closes it as a user would and expects exit code 0.
# Usage: smoke-xvfb.sh PROGRAM XCLOSE
set -eu
program=$1
xclose=$2
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24 -nolisten tcp" \
    sh -c '
        timeout 60 "$1" &
        pid=$!
        if ! "$2" quendle 30; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" || true
            exit 1
        fi
        status=0
        wait "$pid" || status=$?
        echo "quendle exited with $status"
        exit "$status"
    ' smoke "$program" "$xclose"
