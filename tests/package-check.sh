#!/bin/sh
# Builds the Debian packages from the build tree (cpack, nothing rebuilt),
# unpacks each into a scratch folder and checks what it holds. quendle: the
# file list, the Depends line dpkg-shlibdeps wrote, manual pages that render
# without warnings, metadata and desktop entry that their validators accept,
# and programs that run and tell the version. libquendle1, libquendle-dev and
# python3-quendle: their file lists and relations, and the library and the
# Python module working from where they were unpacked. Nothing is installed.
# Usage: package-check.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    exit 1
fi
deb=$(ls "$scratch"/out/quendle_"$version"_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -x "$deb" "$scratch/root"
dpkg-deb -e "$deb" "$scratch/control"
root=$scratch/root

# Every file with its permissions, and no other.
app=io.github.quendle.Quendle
expected=$(sort <<LIST
755 usr/bin/quendle
755 usr/bin/quendle-cli
644 usr/share/applications/$app.desktop
644 usr/share/bash-completion/completions/quendle-cli
644 usr/share/doc/quendle/copyright
644 usr/share/icons/hicolor/128x128/apps/quendle.png
644 usr/share/icons/hicolor/256x256/apps/quendle.png
644 usr/share/icons/hicolor/32x32/apps/quendle.png
644 usr/share/icons/hicolor/48x48/apps/quendle.png
644 usr/share/icons/hicolor/64x64/apps/quendle.png
644 usr/share/icons/hicolor/scalable/apps/quendle.svg
644 usr/share/man/man1/quendle-cli.1.gz
644 usr/share/man/man1/quendle.1.gz
644 usr/share/metainfo/$app.metainfo.xml
LIST
)
actual=$(cd "$root" && find . ! -type d -printf '%m %P\n' | sort)
if [ "$actual" != "$expected" ]; then
    fail "files differ from the list (< expected, > in the package):"
    printf '%s\n' "$expected" >"$scratch/expected"
    printf '%s\n' "$actual" | diff "$scratch/expected" - || true
fi

# Each rendering is a PNG as wide and as high as its folder says.
for pixels in 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${pixels}x$pixels/apps/quendle.png
    [ -f "$png" ] || continue
    size=$(od -An -j16 -N8 -tu1 "$png" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
    [ "$size" = "${pixels}x$pixels" ] || fail "the $pixels pixel icon is $size"
done

control=$scratch/control/control
grep -qx "Package: quendle" "$control" || fail "package name"
grep -qx "Version: $version" "$control" || fail "version in control"
depends=$(sed -n 's/^Depends: //p' "$control")
echo "Depends: $depends"
for library in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libasound2 libsoxr0; do
    # dpkg-shlibdeps writes each with its lowest version.
    printf '%s\n' "$depends" | grep -Eq "(^|, )$library \(>= [^)]+\)(,|$)" ||
        fail "Depends lacks $library"
done

for page in quendle quendle-cli; do
    MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/$page.1.gz" \
        >"$scratch/$page.txt" 2>"$scratch/$page.err" || fail "man $page"
    [ -s "$scratch/$page.err" ] && fail "man $page warns: $(cat "$scratch/$page.err")"
    grep -q "^NAME" "$scratch/$page.txt" || fail "man $page has no NAME"
    grep -q -- "--version" "$scratch/$page.txt" || fail "man $page does not describe --version"
done
grep -q "quendle-cli encode" "$scratch/quendle-cli.txt" || fail "man quendle-cli lacks the commands"

metainfo=$root/usr/share/metainfo/$app.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.txt" 2>&1 ||
    fail "appstreamcli validate: $(cat "$scratch/appstream.txt")"
grep -Eq "^(E|W):" "$scratch/appstream.txt" && fail "appstreamcli validate: $(cat "$scratch/appstream.txt")"
echo "appstreamcli: $(grep . "$scratch/appstream.txt" | tr '\n' ' ')"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo lacks the release $version"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" ||
    fail "metainfo names another desktop entry"

desktop=$root/usr/share/applications/$app.desktop
validation=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $validation"
[ -z "$validation" ] || fail "desktop-file-validate: $validation"
echo "desktop-file-validate: no complaints"

grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
    "$root/usr/share/doc/quendle/copyright" || fail "copyright file format"
grep -qx "License: MIT" "$root/usr/share/doc/quendle/copyright" || fail "copyright licence"
bash -n "$root/usr/share/bash-completion/completions/quendle-cli" || fail "completion syntax"

for program in quendle-cli quendle; do
    said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --version) ||
        fail "$program --version"
    [ "$said" = "$program $version" ] || fail "$program --version says \"$said\""
done

# The library's packages. Each file with its permissions, and no other.
files_of() {
    (cd "$scratch/$1" && find . ! -type d -printf '%m %P\n' | sort)
}
unpack() {
    deb=$(ls "$scratch"/out/"$1"_"$version"_*.deb) || return 1
    dpkg-deb -x "$deb" "$scratch/$1"
    dpkg-deb -e "$deb" "$scratch/$1-control"
}
check_files() {
    actual=$(files_of "$1")
    if [ "$actual" != "$2" ]; then
        fail "$1: files differ from the list (< expected, > in the package):"
        printf '%s\n' "$2" >"$scratch/expected"
        printf '%s\n' "$actual" | diff "$scratch/expected" - || true
    fi
}
field() {
    sed -n "s/^$2: //p" "$scratch/$1-control/control"
}

if unpack libquendle1; then
    check_files libquendle1 "$(sort <<LIST
777 usr/lib/libquendle.so.1
644 usr/lib/libquendle.so.$version
644 usr/share/doc/libquendle1/copyright
LIST
)"
    grep -qx "libquendle 1 libquendle1 (>= $version)" "$scratch/libquendle1-control/shlibs" ||
        fail "libquendle1: shlibs file"
    echo "libquendle1 Depends: $(field libquendle1 Depends)"
else
    fail "no libquendle1 package"
fi

if unpack libquendle-dev; then
    check_files libquendle-dev "$(sort <<LIST
644 usr/include/quendle/quendle.h
644 usr/lib/cmake/Quendle/QuendleConfig.cmake
644 usr/lib/cmake/Quendle/QuendleConfigVersion.cmake
644 usr/lib/cmake/Quendle/QuendleTargets-relwithdebinfo.cmake
644 usr/lib/cmake/Quendle/QuendleTargets.cmake
777 usr/lib/libquendle.so
644 usr/lib/pkgconfig/quendle.pc
644 usr/share/doc/libquendle-dev/copyright
LIST
)"
    [ "$(field libquendle-dev Depends)" = "libquendle1 (= $version)" ] ||
        fail "libquendle-dev Depends: $(field libquendle-dev Depends)"
    grep -qx "prefix=/usr" "$scratch/libquendle-dev/usr/lib/pkgconfig/quendle.pc" ||
        fail "quendle.pc names another prefix"
    [ "$(readlink "$scratch/libquendle-dev/usr/lib/libquendle.so")" = libquendle.so.1 ] ||
        fail "libquendle.so links elsewhere"
else
    fail "no libquendle-dev package"
fi

if unpack python3-quendle; then
    module=$(cd "$scratch/python3-quendle" && ls usr/lib/python3/dist-packages/quendle/_quendle.*.so)
    check_files python3-quendle "$(sort <<LIST
644 usr/lib/python3/dist-packages/quendle/__init__.py
644 usr/lib/python3/dist-packages/quendle/__init__.pyi
644 $module
644 usr/lib/python3/dist-packages/quendle/dask.py
644 usr/lib/python3/dist-packages/quendle/py.typed
644 usr/share/doc/python3-quendle/copyright
LIST
)"
    depends=$(field python3-quendle Depends)
    echo "python3-quendle Depends: $depends"
    for package in "libquendle1 (= $version)" python3-numpy "python3 (>= " "python3 (<< "; do
        case ", $depends," in *", $package"*) ;; *) fail "python3-quendle Depends lacks $package" ;; esac
    done
    [ "$(field python3-quendle Recommends)" = python3-distributed ] ||
        fail "python3-quendle Recommends: $(field python3-quendle Recommends)"
    # The module as unpacked, over the library as unpacked.
    said=$(LD_LIBRARY_PATH="$scratch/libquendle1/usr/lib" \
        PYTHONPATH="$scratch/python3-quendle/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import quendle
print(quendle.__version__, list(quendle.Decoder().decode(b"\x77\x77")))') ||
        fail "the unpacked Python module does not load"
    [ "$said" = "$version [480, 1488, 3664, 8352]" ] || fail "the unpacked Python module says \"$said\""
else
    fail "no python3-quendle package"
fi

[ "$failed" -eq 0 ] && echo "package: files, Depends, manual pages, metadata and programs as expected"
exit "$failed"
