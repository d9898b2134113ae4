#!/usr/bin/env bash
# `elgtool decode --to png -j N` of two builds side by side in one hyperfine call each, on
# folders of ELG files of your own (a game's art: `elgtool encode -q --output-dir TREE GAME`).
# Prints per tree and -j the medians, the after/before ratio and each build's speed-up over its
# own -j 1, the CPU time (user + system) of the after build, and the load average before and
# after. Outputs go below OUT (default /dev/shm/elg-trees-out); ARGS adds options to both
# commands (say ARGS="--level 1", to compare builds whose default levels differ). Never run in CI.
#   bash bench/trees_hyperfine.sh BEFORE_ELGTOOL AFTER_ELGTOOL RUNS TREE... [-- JOBS...]
set -euo pipefail
[ $# -ge 4 ] || { sed -n 2,7p "$0"; exit 2; }
before=$(realpath "$1") after=$(realpath "$2") runs=$3
shift 3
trees=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do trees+=("$(realpath "$1")"); shift; done
[ $# -gt 0 ] && shift
jobs=("$@")
[ ${#jobs[@]} -ne 0 ] || jobs=(1 2 4 8 "$(nproc)")
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)"; exit 1; }
out=${OUT:-/dev/shm/elg-trees-out}
json=$(mktemp)
trap 'rm -rf "$json" "$out"' EXIT
echo "== $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %3s %10s %10s %7s %8s %8s %9s\n' tree -j "before ms" "after ms" ratio \
    "before x" "after x" "after CPU"
for tree in "${trees[@]}"; do
    base_before="" base_after=""
    for j in "${jobs[@]}"; do
        hyperfine -N -w 2 -r "$runs" -p "rm -rf $out" --export-json "$json" \
            -n before "$before decode -q --to png ${ARGS:-} -j $j -o $out/ $tree" \
            -n after "$after decode -q --to png ${ARGS:-} -j $j -o $out/ $tree" >/dev/null
        read -r b a cpu < <(python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
print(r["before"]["median"] * 1000, r["after"]["median"] * 1000,
      (r["after"]["user"] + r["after"]["system"]) * 1000)
PY
)
        [ -n "$base_before" ] || { base_before=$b; base_after=$a; }
        python3 -c "import sys; b,a,c,bb,ba=map(float,sys.argv[3:]); print('%-12s %3s %10.1f %10.1f %7.3f %8.2f %8.2f %9.0f' % (sys.argv[1][-12:], sys.argv[2], b, a, a/b, bb/b, ba/a, c))" \
            "$(basename "$tree")" "$j" "$b" "$a" "$cpu" "$base_before" "$base_after"
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
