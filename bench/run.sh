#!/usr/bin/env bash
# Times whole conversions of large files (4096 x 4096 by default; bench/run.sh WIDTH HEIGHT for
# others) against two yardsticks for the same output: dd copying a file of its size, and lz4 -d
# of it compressed with lz4 -1. Prints medians, ratios and rastify's peak memory. Then, when the
# corpus of bench/elgtool_run.sh has been made (build/bench/elgtool-corpus/elg), the same for
# each of its images of at least 1 megapixel against dd.
#   BEFORE=path/to/rastify bash bench/run.sh   also times another build of rastify in the same
#                                              runs (its column and its ratio to dd)
#   CORPUS=folder of .elg files (default the one above)
#   RUNS=N (default 20) hyperfine runs of each command; CPU=list pins them (taskset -c)
set -euo pipefail
cd "$(dirname "$0")/.."
width="${1:-4096}"
height="${2:-4096}"
runs="${RUNS:-20}"
for tool in hyperfine lz4 /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "bench/run.sh needs $tool (apt-get install hyperfine lz4 time)"; exit 1; }
done
pin=()
if [ -n "${CPU:-}" ]; then pin=(taskset -c "$CPU"); fi

# Only what the bench runs: a fault elsewhere in the tree does not stop it.
cmake --preset default >/dev/null && cmake --build build/default --target rastify elgtool >/dev/null
cmake --preset bench >/dev/null && cmake --build build/bench --target make_bench_files >/dev/null
rastify="$PWD/build/default/rastify"
before="${BEFORE:-}"
work="$PWD/build/bench/files"
rm -rf "$work" && mkdir -p "$work"
build/bench/bench/make_bench_files "$work" "$width" "$height"

# Times the commands after the first two arguments (name, JSON file) and prints one line.
summary() {
    python3 - "$@" <<'PY'
import json, sys
name, path, peak, limit, has_before = sys.argv[1:6]
r = [x["median"] * 1000 for x in json.load(open(path))["results"]]
rastify, dd = r[0], r[1]
line = f"{name:<26} {rastify:8.1f}ms {dd:8.1f}ms"
if len(r) - (1 if has_before == "1" else 0) > 2:
    line += f" {r[2]:8.1f}ms {rastify / dd:9.2f} {rastify / r[2]:9.2f}"
else:
    line += f" {'':>10} {rastify / dd:9.2f} {'':>9}"
if has_before == "1":
    line += f" {r[-1]:8.1f}ms {r[-1] / dd:9.2f}"
if peak:
    line += f" {int(peak) / 1024:10.0f} {limit:>10}"
print(line)
PY
}

header() {
    local extra=""
    [ -n "$before" ] && extra=$(printf ' %10s %9s' before "before/dd")
    printf "%-26s %10s %10s %10s %9s %9s%s %10s %10s\n" "$1" rastify dd lz4-d "/dd" "/lz4" "$extra" \
        "peak MiB" "limit MiB"
}

header file
for elg in "$work"/*.elg; do
    name=$(basename "$elg" .elg)
    "$rastify" "$elg" "$work/ref.bmp"
    lz4 -1 -f -q "$work/ref.bmp" "$work/ref.bmp.lz4"
    commands=("$rastify $elg $work/out.bmp"
              "dd if=$work/ref.bmp of=$work/dd.bmp bs=64M status=none"
              "lz4 -d -f -q $work/ref.bmp.lz4 $work/lz4.bmp")
    [ -n "$before" ] && commands+=("$before $elg $work/before.bmp")
    "${pin[@]}" hyperfine -N --style none --warmup 3 --runs "$runs" --export-json "$work/$name.json" \
        "${commands[@]}" >/dev/null 2>&1
    peak_kib=$(/usr/bin/time -v "$rastify" "$elg" "$work/out.bmp" 2>&1 |
        awk -F: '/Maximum resident set size/ {print $2}')
    payload=$(( $(stat -c %s "$elg") - 8 ))
    depth=${name##*_}
    # the image, and the alpha plane of a 32-bit image: the colour plane is decoded in place
    per_pixel=$([ "$depth" = 32 ] && echo 5 || echo 4)
    limit=$(( (payload + per_pixel * width * height) / 1048576 + 8 ))
    summary "$name" "$work/$name.json" "$peak_kib" "$limit" "$([ -n "$before" ] && echo 1 || echo 0)"
done

corpus="${CORPUS:-$PWD/build/bench/elgtool-corpus/elg}"
[ -d "$corpus" ] || exit 0
echo
echo "corpus images of at least 1 megapixel ($corpus)"
header image
while read -r mp elg; do
    name=$(basename "$elg" .elg)
    "$rastify" "$elg" "$work/ref.bmp"
    commands=("$rastify $elg $work/out.bmp" "dd if=$work/ref.bmp of=$work/dd.bmp bs=64M status=none")
    [ -n "$before" ] && commands+=("$before $elg $work/before.bmp")
    "${pin[@]}" hyperfine -N --style none --warmup 3 --runs "$runs" --export-json "$work/corpus.json" \
        "${commands[@]}" >/dev/null 2>&1
    summary "$name" "$work/corpus.json" "" "" "$([ -n "$before" ] && echo 1 || echo 0)"
done < <(build/default/elgtool info --json "$corpus" | python3 -c '
import json, sys
for line in sys.stdin:
    r = json.loads(line)
    if r["width"] * r["height"] >= 1000000:
        print(r["width"] * r["height"] / 1e6, r["path"])' | sort -rn)
