#!/usr/bin/env bash
# The WebAssembly module: built alone by the wasm preset (clang --target=wasm32, wasm-ld), then
# its tests under Node's test runner, against the reference decoders' pixels, elgtool and
# ImageMagick (from the default build, which CI has made before).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== the WebAssembly module and its tests under Node"
cmake --workflow --preset wasm
[[ -x build/default/tests/make_reader_cases && -x build/default/tests/make_png_cases &&
    -x build/default/elgtool ]] ||
    cmake --build build/default --target make_reader_cases make_png_cases elgtool
ELG_WEB_DIR=build/wasm/web ELG_READER_CASES=build/default/tests/make_reader_cases \
    ELG_PNG_CASES=build/default/tests/make_png_cases \
    ELGTOOL=build/default/elgtool node --test web/test/
for f in build/wasm/web/elg.wasm build/wasm/web/elg.js build/wasm/web/png.js build/wasm/web/errors.js; do
    echo "web: $(basename "$f"): $(stat -c %s "$f") bytes, $(gzip -9c "$f" | wc -c) gzip'd"
done
