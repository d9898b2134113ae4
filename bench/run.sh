#!/usr/bin/env bash
# Times whole conversions of large files (4096 x 4096 by default; bench/run.sh WIDTH HEIGHT for
# others) against two yardsticks for the same output: dd copying a file of its size, and lz4 -d
# of it compressed with lz4 -1. Prints medians, ratios and rastify's peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
width="${1:-4096}"
height="${2:-4096}"
for tool in hyperfine lz4 /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "bench/run.sh needs $tool (apt-get install hyperfine lz4 time)"; exit 1; }
done

cmake --workflow --preset default >/dev/null
cmake --workflow --preset bench >/dev/null
rastify="$PWD/build/default/rastify"
work="$PWD/build/bench/files"
rm -rf "$work" && mkdir -p "$work"
build/bench/bench/make_bench_files "$work" "$width" "$height"

printf '%-12s %10s %10s %10s %9s %9s %10s %10s\n' file rastify dd lz4-d "/dd" "/lz4" "peak MiB" "limit MiB"
for elg in "$work"/*.elg; do
    name=$(basename "$elg" .elg)
    "$rastify" "$elg" "$work/ref.bmp"
    lz4 -1 -f -q "$work/ref.bmp" "$work/ref.bmp.lz4"
    hyperfine -N --style none --warmup 3 --runs 20 --export-json "$work/$name.json" \
        "$rastify $elg $work/out.bmp" \
        "dd if=$work/ref.bmp of=$work/dd.bmp bs=64M status=none" \
        "lz4 -d -f -q $work/ref.bmp.lz4 $work/lz4.bmp" >/dev/null 2>&1
    peak_kib=$(/usr/bin/time -v "$rastify" "$elg" "$work/out.bmp" 2>&1 |
        awk -F: '/Maximum resident set size/ {print $2}')
    payload=$(( $(stat -c %s "$elg") - 8 ))
    depth=${name##*_}
    # the image, and the alpha plane of a 32-bit image: the colour plane is decoded in place
    per_pixel=$([ "$depth" = 32 ] && echo 5 || echo 4)
    limit=$(( (payload + per_pixel * width * height) / 1048576 + 8 ))
    python3 - "$work/$name.json" "$name" "$peak_kib" "$limit" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
rastify, dd, lz4 = (r["median"] * 1000 for r in results)
print(f"{sys.argv[2]:<12} {rastify:8.1f}ms {dd:8.1f}ms {lz4:8.1f}ms {rastify / dd:9.2f} "
      f"{rastify / lz4:9.2f} {int(sys.argv[3]) / 1024:10.0f} {sys.argv[4]:>10}")
PY
done
