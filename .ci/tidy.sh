#!/usr/bin/env bash
# The small clang-tidy set of .clang-tidy (bugprone, performance) over the sources that the
# default build compiles (its compile_commands.json): any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== clang-tidy: bugprone and performance checks"
build=build/default
[[ -f $build/compile_commands.json ]] || cmake --preset default >/dev/null
# Made files (Qt's moc, the wasm staging) are not ours to lint.
run-clang-tidy -p "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" -quiet \
    "$(pwd)/(src|tests|examples|bench)/"
