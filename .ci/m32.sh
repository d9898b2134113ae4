#!/usr/bin/env bash
# The library, rastify and their tests built for 32-bit x86 (g++ -m32, GoogleTest from its
# sources), where size_t has 32 bits as on wasm32: sizes that do not fit must be refused, never
# truncated. The modules that need other libraries are left out: Debian has no 32-bit builds
# of them installed here.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== the library and rastify on 32-bit x86 (g++ -m32)"
cmake --workflow --preset m32
