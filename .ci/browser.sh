#!/usr/bin/env bash
# The page in a real browser: Debian's Chromium, headless, driven by playwright-core (pinned in
# tests/browser/package-lock.json, which downloads no browser), the page served from 127.0.0.1
# by the test itself and opened from disk as the single file. The test starts and stops its
# server and browser; nothing is left running.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ! -f web/CMakeLists.txt ]]; then
    echo "browser: skipped, this tree has no WebAssembly module yet (web/CMakeLists.txt)"
    exit 0
fi

echo "== the page in headless Chromium"
# elgtool and the test's file maker, native; the module and the page, WebAssembly.
cmake --preset default >/dev/null
cmake --build build/default --target elgtool make_page_cases
cmake --preset wasm >/dev/null
cmake --build build/wasm
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)

out="$PWD/build/default/page-test"
ELG_WEB="$PWD/build/wasm/web" ELGTOOL="$PWD/build/default/elgtool" \
    MAKE_PAGE_CASES="$PWD/build/default/tests/browser/make_page_cases" ELG_TEST_OUT="$out" \
    timeout 600 node --test --test-reporter=spec tests/browser/page_test.mjs
echo "browser: the screenshot of a sprite with alpha is $out/sprite-screenshot.png"
