#!/usr/bin/env bash
# The Qt image plugins: the tests of both, Qt 5's and Qt 6's, headless on Qt's offscreen
# platform, from the suite's build (cmake --workflow --preset test); neither may be missing.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== the Qt image plugins: Qt 5 and Qt 6, through QImageReader and QImageWriter, headless"
build=build/default
[[ -f $build/CMakeCache.txt ]] || cmake --preset default >/dev/null
cmake --build "$build" --target qt5_plugin_tests qt6_plugin_tests qt5_elg qt6_elg
export QT_QPA_PLATFORM=offscreen
for major in 5 6; do
    ctest --test-dir "$build" -j4 --output-on-failure -R "^qt${major}[._]" >"$build/qt$major.ctest.log" ||
        { cat "$build/qt$major.ctest.log"; exit 1; }
    ran="$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$build/qt$major.ctest.log")"
    [[ ${ran:-0} -gt 0 ]] || { echo "Qt $major: no test ran"; cat "$build/qt$major.ctest.log"; exit 1; }
    echo "Qt $major plugin: $ran tests passed"
done
