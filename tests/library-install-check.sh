#!/bin/sh
# Installs the build into a scratch prefix and uses the library from there as
# another project would: the files where pkg-config, CMake and Python look,
# only the interface's functions exported, the README's C example built with
# pkg-config (as strict C99) and with find_package(Quendle), and the
# README's Python example run against the installed package. The examples'
# outputs are checked against quendle-cli.
# Usage: library-install-check.sh BUILD_DIR SOURCE_DIR QUENDLE_CLI
set -eu
build=$1
source=$2
cli=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

for file in include/quendle/quendle.h lib/libquendle.so.1 lib/libquendle.so \
    lib/pkgconfig/quendle.pc lib/cmake/Quendle/QuendleConfig.cmake \
    lib/cmake/Quendle/QuendleConfigVersion.cmake lib/cmake/Quendle/QuendleTargets.cmake \
    lib/python3/dist-packages/quendle/__init__.py lib/python3/dist-packages/quendle/__init__.pyi \
    lib/python3/dist-packages/quendle/py.typed lib/python3/dist-packages/quendle/dask.py; do
    [ -e "$prefix/$file" ] || fail "not installed: $file"
done
ls "$prefix"/lib/python3/dist-packages/quendle/_quendle.cpython-*.so >/dev/null 2>&1 ||
    fail "not installed: the Python binding"

library=$prefix/lib/libquendle.so.1
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libquendle.so.1 ] || fail "SONAME is \"$soname\""
others=$(nm -D --defined-only "$library" | awk '$2 != "A" && $3 !~ /^quendle_/ { print $3 }')
[ -z "$others" ] || fail "exported besides the interface: $others"

# The README's examples, as they stand there: the Nth block of a language
# (the first where N is not given).
extract() {
    awk -v fence="\`\`\`$1" -v nth="${2:-1}" \
        '$0 == fence { if (++seen == nth) on = 1; next } on && $0 == "```" { exit } on' \
        "$source/README.md"
}
extract c >"$scratch/vox2raw.c"
extract c 2 >"$scratch/vox2wav.c"
extract python >"$scratch/example.py"
[ -s "$scratch/vox2raw.c" ] || fail "README has no C example"
[ -s "$scratch/example.py" ] || fail "README has no Python example"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
export LD_LIBRARY_PATH="$prefix/lib"
# shellcheck disable=SC2046
cc -std=c99 -pedantic -Wall -Wextra -Werror "$scratch/vox2raw.c" \
    $(pkg-config --cflags --libs quendle) -o "$scratch/vox2raw" || fail "C example with pkg-config"
[ -s "$scratch/vox2wav.c" ] || fail "README has no C example of a caller's stream"
# shellcheck disable=SC2046
cc -std=c99 -pedantic -Wall -Wextra -Werror "$scratch/vox2wav.c" \
    $(pkg-config --cflags --libs quendle) -o "$scratch/vox2wav" || fail "C stream example"

mkdir "$scratch/consumer"
cat >"$scratch/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES C)
find_package(Quendle 1 REQUIRED)
add_executable(vox2raw vox2raw.c)
target_link_libraries(vox2raw PRIVATE Quendle::quendle)
CMAKE
cp "$scratch/vox2raw.c" "$scratch/consumer/"
if cmake -S "$scratch/consumer" -B "$scratch/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="-Werror" >"$scratch/consumer.log" 2>&1 &&
    cmake --build "$scratch/consumer/build" >>"$scratch/consumer.log" 2>&1; then
    :
else
    cat "$scratch/consumer.log"
    fail "C example with find_package(Quendle)"
fi

# A second of speech-like ADPCM, made by the installed package.
cd "$scratch"
PYTHONPATH="$prefix/lib/python3/dist-packages" /usr/bin/python3 - <<'PYTHON' || fail "making greeting.vox"
import numpy as np
import quendle
t = np.arange(8000) / 8000
speech = sum(np.sin(2 * np.pi * 150 * h * t) / h for h in range(1, 15))
speech *= np.maximum(np.sin(2 * np.pi * 3 * t), 0) * 0.3
samples = np.round(speech * 32767).astype(np.int16)
open("greeting.vox", "wb").write(quendle.Encoder().encode(samples))
PYTHON
"$cli" decode -q --bits 16 -o expected.wav greeting.vox
tail -c +45 expected.wav >expected.raw
for program in "$scratch/vox2raw" "$scratch/consumer/build/vox2raw"; do
    [ -x "$program" ] || continue
    "$program" <greeting.vox >got.raw || fail "$program failed"
    cmp -s got.raw expected.raw || fail "$program decodes otherwise than quendle-cli"
done

"$cli" decode -q --kind auto -o expected-auto.wav greeting.vox
cat greeting.vox | "$scratch/vox2wav" got-auto.wav 2>/dev/null || fail "vox2wav failed"
cmp -s got-auto.wav expected-auto.wav || fail "vox2wav writes otherwise than quendle-cli"

# Without LD_LIBRARY_PATH: the binding finds the library by itself.
python="env -u LD_LIBRARY_PATH PYTHONPATH=$prefix/lib/python3/dist-packages /usr/bin/python3"
$python - <<'PYTHON' || fail "Python example"
import runpy
import numpy as np
result = runpy.run_path("example.py")
expected = np.fromfile("expected.raw", dtype="<i2")
assert np.array_equal(result["samples"], expected), "samples differ from quendle-cli's"
assert np.array_equal(np.concatenate(result["pieces"]), expected), "pieces differ"
assert len(result["again"]) == len(expected) // 2
PYTHON

$python -m quendle.dask --help >/dev/null || fail "python3 -m quendle.dask --help"

[ "$failed" -eq 0 ] && echo "installed: library, header, pkg-config, CMake package, Python package; examples built and run"
exit "$failed"
