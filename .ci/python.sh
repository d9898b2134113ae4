#!/usr/bin/env bash
# The Python package (python/): built offline with Debian's python3, setuptools and pip, installed
# into a fresh virtual environment that sees Debian's Pillow and NumPy, and tested against the
# default build's elgtool; a wheel built; then the tests that feed the extension untrusted bytes
# once more, with the extension built by clang under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
python=/usr/bin/python3
work=build/python
elgtool="$PWD/build/default/elgtool"
[[ -x $elgtool ]] || { cmake --preset default >/dev/null && cmake --build --preset default --target elgtool; }
rm -rf "$work" python/build python/build-asan python/elg.egg-info
mkdir -p "$work"
export ELGTOOL="$elgtool" PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1

echo "== the Python package: pip install --no-build-isolation ./python, its tests"
$python -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install -q --no-build-isolation ./python
# -P: the package as installed, never the source folder.
(cd "$work" && venv/bin/python -P -m pytest -q -p no:cacheprovider "$OLDPWD/python/tests")

echo "== the wheel: python3 -m build --wheel --no-isolation, one for every Python from 3.11"
rm -rf python/build
$python -m build --wheel --no-isolation --outdir "$work/dist" python >"$work/wheel.log" 2>&1 ||
    { cat "$work/wheel.log"; exit 1; }
wheel=$(echo "$work"/dist/elg-*-cp311-abi3-*.whl)
[[ -f $wheel ]] || { echo "no abi3 wheel in $work/dist"; ls "$work/dist"; exit 1; }
$python -m venv --system-site-packages "$work/wheel-venv"
"$work/wheel-venv/bin/pip" install -q "$wheel"
(cd "$work" && wheel-venv/bin/python -P -c 'import elg, elg.pillow; print("wheel:", elg.__version__)')

echo "== the tests that feed it untrusted bytes, the extension under ASan and UBSan (clang)"
$python -m venv --system-site-packages "$work/asan-venv"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# A build folder of its own: setuptools would otherwise reuse the objects of the build above.
CC=clang CXX=clang++ CFLAGS="$sanitize -g" LDFLAGS="$sanitize -shared-libasan" \
    ELG_BUILD_BASE=build-asan "$work/asan-venv/bin/pip" install -q --no-build-isolation ./python
extension=$(echo "$work"/asan-venv/lib/python3*/site-packages/elg/_elg*.so)
# grep reads nm's whole output (-q would stop at the first match, and nm's SIGPIPE then fail
# the pipe under pipefail).
nm -D --undefined-only "$extension" | grep __asan_report_load >/dev/null ||
    { echo "$extension is not built with ASan"; exit 1; }
runtime=$(clang -print-file-name=libclang_rt.asan-x86_64.so)
# Python's own allocator would hide its objects' ends from ASan; CPython's leaks at exit are not
# the extension's. No test needs 1 GB at once: a larger allocation (such as one made for the
# sides of a buffer before it is checked) ends the run.
export LD_PRELOAD="$runtime" PYTHONMALLOC=malloc \
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:max_allocation_size_mb=1024 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Proof that ASan watches this process: a read past a buffer's end must be caught.
if (cd "$work" && asan-venv/bin/python -P -c '
import ctypes
data = bytearray(100)
ctypes.memmove(ctypes.create_string_buffer(200), (ctypes.c_char * 100).from_buffer(data), 200)
') 2>"$work/canary.log"; then
    echo "ASan is not active: an over-read went unseen"; exit 1
fi
grep -q "heap-buffer-overflow" "$work/canary.log" || { cat "$work/canary.log"; exit 1; }
(cd "$work" && asan-venv/bin/python -P -m pytest -q -p no:cacheprovider -m untrusted "$OLDPWD/python/tests")
