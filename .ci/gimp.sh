#!/usr/bin/env bash
# The GIMP plug-in as cmake --install puts it under a prefix: gimp-console-2.10 in batch mode
# finds it there and runs every check of tests/gimp on it, in a GIMP folder of its own; its ELG
# side's plain tests too. (The suite runs the same checks on the build folder's plug-in, and
# .ci/deb_check.sh on the package's.)
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== the GIMP plug-in: installed into a prefix, run by gimp-console-2.10 in batch mode"
build=build/default
[[ -f $build/CMakeCache.txt ]] || cmake --preset default >/dev/null
cmake --build "$build" --target file_elg gimp_layer_tests gimp_plugin_tests
ctest --test-dir "$build" -j4 --output-on-failure -R '^ElgLayer' >"$build/gimp.ctest.log" ||
    { cat "$build/gimp.ctest.log"; exit 1; }
ran="$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$build/gimp.ctest.log")"
[[ ${ran:-0} -gt 0 ]] || { echo "the plug-in's plain tests: none ran"; cat "$build/gimp.ctest.log"; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" --component gimp_plugin >/dev/null
dir="$(sed -n 's/^ELG_GIMP_PLUGINDIR:[A-Z]*=//p' "$build/CMakeCache.txt")"
plugin="$tmp/prefix/$dir/file-elg/file-elg"
[[ $dir == lib/gimp/2.0/plug-ins && -x $plugin ]] ||
    { echo "cmake --install put no plug-in at lib/gimp/2.0/plug-ins/file-elg/file-elg:"; find "$tmp/prefix"; exit 1; }
ELG_GIMP_PLUG_IN="$plugin" "$build/tests/gimp/gimp_plugin_tests" --gtest_brief=1 >"$tmp/gimp.log" 2>&1 ||
    { cat "$tmp/gimp.log"; exit 1; }
echo "GIMP plug-in: $ran plain tests passed; in GIMP from $dir: $(grep -o '[0-9]* tests from' "$tmp/gimp.log" | head -1 | cut -d' ' -f1) tests passed"
