#!/usr/bin/env bash
# One large image on many cores, for two builds of elgtool side by side with hyperfine (their
# runs alternate, so that a shared machine's load falls on both alike): `decode --to png -j N`
# of each ELG file or folder given, and `encode -j N` (and `encode --changed`, the output
# already holding the pixels) of each PNG file given, at -j 1, 2, 4, 8 and every core. Prints
# per case and -j the median wall time of each build, its speedup over the BEFORE build's -j 1
# and over its own -j 1, and the load average before and after each case. Never run in CI.
#   bash bench/large_image_run.sh BEFORE_ELGTOOL AFTER_ELGTOOL [RUNS] INPUT...
# Outputs go below OUT (default /dev/shm/elg-large), removed at the end; JOBS="1 4" sets the -j.
set -euo pipefail
[ $# -ge 3 ] || { sed -n 2,9p "$0"; exit 2; }
before=$(realpath "$1") after=$(realpath "$2")
shift 2
runs=5
if [[ $1 =~ ^[0-9]+$ ]]; then runs=$1; shift; fi
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt install hyperfine)"; exit 1; }
read -r -a jobs <<<"${JOBS:-1 2 4 8 $(nproc)}"
out=${OUT:-/dev/shm/elg-large}
mkdir -p "$out"
json=$(mktemp)
trap 'rm -rf "$out" "$json"' EXIT

# hyperfine of the two builds' commands ($1 with TOOL for the build), medians in ms: "B A".
medians() {
    local cmd=$1 prepare=$2
    hyperfine -N -w 1 -r "$runs" -p "$prepare" --export-json "$json" \
        "${cmd//TOOL/$before}" "${cmd//TOOL/$after}" >/dev/null 2>&1
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]
print(" ".join("%.1f %.0f" % (x["median"]*1000, (x["user"]+x["system"])*1000) for x in r))' "$json"
}

report() {  # name, command template, prepare
    local name=$1 cmd=$2 prepare=$3 b1="" a1=""
    echo "== $name; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    printf '| -j | before ms | after ms | before CPU ms | after CPU ms | after / before -j1 | after / its -j1 |\n'
    printf '|---|---|---|---|---|---|---|\n'
    for j in "${jobs[@]}"; do
        read -r b bcpu a acpu <<<"$(medians "${cmd//JOBS/$j}" "$prepare")"
        [ -n "$b1" ] || b1=$b a1=$a
        printf '| %s | %s | %s | %s | %s | %.2f x | %.2f x |\n' "$j" "$b" "$a" "$bcpu" "$acpu" \
            "$(echo "$b1 / $a" | bc -l)" "$(echo "$a1 / $a" | bc -l)"
    done
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
}

for input in "$@"; do
    input=$(realpath "$input")
    case "$input" in
        *.png | *.PNG)
            report "encode $input" "TOOL encode -q -f -j JOBS -o $out/e.elg $input" "true"
            "$after" encode -q -f -o "$out/c.elg" "$input"
            report "encode --changed, unchanged: $input" \
                "TOOL encode -q --changed -j JOBS -o $out/c.elg $input" "true" ;;
        *)
            if [ -d "$input" ]; then
                report "decode --to png, tree $input ($(find "$input" -iname '*.elg' | wc -l) files)" \
                    "TOOL decode -q --to png -j JOBS -o $out/tree/ $input" "rm -rf $out/tree"
            else
                report "decode --to png $input" \
                    "TOOL decode -q -f --to png -j JOBS -o $out/d.png $input" "true"
            fi ;;
    esac
done
