#!/usr/bin/env bash
# Every C and C++ source as the root .clang-format writes it: clang-format --dry-run --Werror
# names each file and line that differs. Left out: the public C header and its 1.2 copy for the
# ABI test, which keep C's own layout ("const char *name", comments aligned by hand).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== the sources as .clang-format writes them"
kept_as_written=(include/elg/elg.h tests/abi/elg_1_2/elg/elg.h)
files=()
while IFS= read -r -d '' f; do
    skip=0
    for k in "${kept_as_written[@]}"; do [[ "$f" == "$k" ]] && skip=1; done
    ((skip)) || files+=("$f")
done < <(git ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp')
clang-format --version
printf '%s\0' "${files[@]}" | xargs -0 clang-format --dry-run --Werror
echo "${#files[@]} files formatted as .clang-format says"
