#!/bin/sh
# Installs the build into a scratch prefix and checks the desktop program's
# files: the binary, its .desktop entry and its icon.
# Usage: install-check.sh BUILD_DIR
set -eu
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/quendle"
desktop="$prefix/share/applications/io.github.quendle.Quendle.desktop"
grep -qx 'Exec=quendle' "$desktop"
grep -qx 'Icon=quendle' "$desktop"
grep -qx 'Categories=AudioVideo;Audio;' "$desktop"
test -s "$prefix/share/icons/hicolor/scalable/apps/quendle.svg"
echo "installed: bin/quendle, its desktop entry, hicolor icon"
