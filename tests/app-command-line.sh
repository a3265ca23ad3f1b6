#!/bin/sh
# The desktop program's command line: help and version are answered without a
# display; anything else is refused in one line with exit status 2 (on Qt's
# offscreen platform, which the program needs before it can tell Qt's own
# options from wrong ones).
# Usage: app-command-line.sh PROGRAM VERSION
set -u
program=$1
version=$2
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
failed=0

# check LABEL STATUS STDOUT-PATTERN STDERR-LINES PLATFORM ARGS...
check() {
    label=$1 want_status=$2 want_out=$3 want_err_lines=$4 platform=$5
    shift 5
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" \
        ${platform:+QT_QPA_PLATFORM=$platform} "$program" "$@" 2>"$runtime/err")
    status=$?
    err=$(cat "$runtime/err")
    err_lines=$(printf '%s' "$err" | grep -c .)
    echo "$label: exit $status, stderr: $err"
    if [ "$status" -ne "$want_status" ] || [ "$err_lines" -ne "$want_err_lines" ] ||
        ! printf '%s\n' "$out" | grep -q -- "$want_out"; then
        echo "  expected exit $want_status, $want_err_lines stderr lines, stdout matching $want_out"
        printf '%s\n' "$out" | sed 's/^/  stdout: /'
        failed=1
    fi
}

check "help" 0 '^Usage: quendle \[options\]$' 0 "" --help
check "help, short" 0 '^  -h, --help' 0 "" -h
check "version" 0 "^quendle $version\$" 0 "" --version
check "version, short" 0 "^quendle $version\$" 0 "" -V
check "version after a Qt option" 0 "^quendle $version\$" 0 offscreen -platform offscreen --version
check "unknown option" 2 '^$' 1 offscreen --bogus
check "a file name" 2 '^$' 1 offscreen greeting.vox
check "help and more" 2 '^$' 1 offscreen --help greeting.vox
exit "$failed"
