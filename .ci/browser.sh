#!/usr/bin/env bash
# The page in a real browser: Debian's Chromium, headless, driven by playwright-core (pinned in
# tests/browser/package-lock.json, which downloads no browser), the page served from 127.0.0.1
# by the test itself and opened from disk as the single file. The test starts and stops its
# server and browser; nothing is left running.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== the page in headless Chromium"
# The default build stages the module and the page in build/default/web, beside elgtool and
# the test's file maker (CI has built it before; this builds what is missing).
cmake --build build/default --target elg_page elgtool make_page_cases
[[ -f build/default/web/elg-viewer.html ]] || { echo "browser: the page was not built" >&2; exit 1; }
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)

out="$PWD/build/default/page-test"
ELG_WEB="$PWD/build/default/web" ELGTOOL="$PWD/build/default/elgtool" \
    MAKE_PAGE_CASES="$PWD/build/default/tests/browser/make_page_cases" ELG_TEST_OUT="$out" \
    timeout 900 node --test --test-reporter=tap tests/browser/page_test.mjs tests/browser/look_test.mjs \
    tests/browser/zip_test.mjs
echo "browser: the screenshots (1280 and 1920 px, light and dark) are in $out-look/screenshots/"
