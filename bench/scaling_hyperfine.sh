#!/usr/bin/env bash
# `elgtool decode --to png -j N` of two builds side by side with hyperfine, on a tree of generated
# sprites (bench/make_sprite_tree.py, encoded by the AFTER build) read from and written to a
# folder of tmpfs and one of the disk. Prints the medians per -j and place, and the load average
# before and after. Never run in CI.
#   bash bench/scaling_hyperfine.sh BEFORE_ELGTOOL AFTER_ELGTOOL [RUNS] [JOBS...]
# TMPFS (default /dev/shm/elg-scaling) and DISK (default build/bench/scaling-tree) say where.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { sed -n 2,7p "$0"; exit 2; }
before=$(realpath "$1") after=$(realpath "$2")
runs=${3:-15}
shift $(($# < 3 ? $# : 3))
jobs=("$@")
[ ${#jobs[@]} -ne 0 ] || jobs=(1 2 4 8 15)
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt install hyperfine)"; exit 1; }
tmpfs=${TMPFS:-/dev/shm/elg-scaling}
disk=${DISK:-$PWD/build/bench/scaling-tree}
for place in "$tmpfs" "$disk"; do
    if [ ! -d "$place/elg" ]; then
        python3 bench/make_sprite_tree.py "$place/png" 3000 30
        "$after" encode -q --output-dir "$place/elg" "$place/png"
        rm -rf "$place/png"
    fi
done
echo "== $(find "$tmpfs/elg" -name '*.elg' | wc -l) files; $(nproc) cores;" \
    "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
json=$(mktemp)
printf '%-6s %3s %10s %10s %8s\n' place -j "before ms" "after ms" ratio
for place in "$tmpfs" "$disk"; do
    name=tmpfs
    [ "$place" = "$disk" ] && name=disk
    for j in "${jobs[@]}"; do
        hyperfine -N -w 2 -r "$runs" -p "rm -rf $place/out" --export-json "$json" \
            -n before "$before decode -q --to png -j $j -o $place/out/ $place/elg" \
            -n after "$after decode -q --to png -j $j -o $place/out/ $place/elg" >/dev/null
        python3 - "$json" "$name" "$j" <<'PY'
import json, sys
r = {x["command"]: x["median"] * 1000 for x in json.load(open(sys.argv[1]))["results"]}
print("%-6s %3s %10.1f %10.1f %8.3f" % (sys.argv[2], sys.argv[3], r["before"], r["after"],
                                        r["after"] / r["before"]))
PY
    done
    rm -rf "$place/out"
done
rm -f "$json"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
