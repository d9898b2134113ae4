#!/usr/bin/env bash
# Times elgtool on a real corpus of game art (bench/fetch_corpus.sh, turned into ELG files by
# build/bench/bench/png_to_elg) and on its portraits, against ImageMagick's convert of the same
# images as BMP to PNG and against rastify file by file, then how `decode --to png` scales with
# -j, with peak memory. Never run in CI.
#   bash bench/elgtool_run.sh [RUNS]     (hyperfine runs of each command, default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
for tool in hyperfine /usr/bin/time /usr/bin/convert python3; do
    command -v "$tool" >/dev/null ||
        { echo "bench/elgtool_run.sh needs $tool (apt-get install hyperfine imagemagick time)"; exit 1; }
done
cores=$(nproc)

cmake --preset default >/dev/null && cmake --build build/default --target elgtool rastify >/dev/null
cmake --preset bench >/dev/null && cmake --build build/bench --target png_to_elg >/dev/null
elgtool="$PWD/build/default/elgtool"
rastify="$PWD/build/default/rastify"
images=$(bash bench/fetch_corpus.sh)
work="$PWD/build/bench/elgtool-corpus"
if [ ! -d "$work/elg" ]; then
    build/bench/bench/png_to_elg "$images" "$work/elg"
fi
# ImageMagick reads the BMP files that rastify writes; one thread each, as xargs runs many.
export MAGICK_THREAD_LIMIT=1

median() {  # the median of each command of a hyperfine JSON file, in seconds
    python3 -c 'import json,sys; print(" ".join("%.4f" % r["median"] for r in json.load(open(sys.argv[1]))["results"]))' "$1"
}
megapixels() {
    "$elgtool" info "$1" | python3 -c '
import re, sys
print(sum(int(m[1]) * int(m[2]) for m in (re.search(r", (\d+) x (\d+),", l) for l in sys.stdin) if m) / 1e6)'
}

for set in all portraits; do
    src="$work/elg"
    [ "$set" = portraits ] && src="$work/elg/data/core/images/portraits"
    mp=$(megapixels "$src")
    files=$(find "$src" -name '*.elg' | wc -l)
    bmp="$work/bmp_$set" copy="$work/copy_$set"
    rm -rf "$bmp" "$copy" "$work/png" "$work/magick"
    "$elgtool" decode -q --to bmp -o "$bmp/" "$src"
    cp -r "$src" "$copy"
    echo "== $set: $files files, $mp megapixels, $cores cores"

    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/png_$set.json" \
        --prepare "rm -rf $work/png $work/magick && mkdir -p $work/magick && cp -r $bmp/. $work/magick" \
        "$elgtool decode -q --to png -j $cores -o $work/png/ $src" \
        "$elgtool decode -q --to png --level 12 -j $cores -o $work/png/ $src" \
        "find $work/magick -name '*.bmp' -print0 | xargs -0 -P $cores -I{} /usr/bin/convert {} {}.png" \
        >/dev/null
    read -r t_fast t_small t_magick <<<"$(median "$work/png_$set.json")"
    rm -rf "$work/png" && "$elgtool" decode -q --to png -j "$cores" -o "$work/png/" "$src"
    s_fast=$(du -sb "$work/png" | cut -f1)
    rm -rf "$work/png" && "$elgtool" decode -q --to png --level 12 -j "$cores" -o "$work/png/" "$src"
    s_small=$(du -sb "$work/png" | cut -f1)
    s_magick=$(find "$work/magick" -name '*.png' -print0 | du -cb --files0-from=- | tail -1 | cut -f1)
    printf '%-34s %9s %8s %12s %8s\n' "to PNG" "wall s" "/elgtool" "bytes" "/magick"
    printf '%-34s %9.3f %8.2f %12d %8.3f\n' "elgtool -j $cores (level 1)" "$t_fast" 1 "$s_fast" \
        "$(python3 -c "print($s_fast / $s_magick)")"
    printf '%-34s %9.3f %8.2f %12d %8.3f\n' "elgtool -j $cores --level 12" "$t_small" \
        "$(python3 -c "print($t_small / $t_fast)")" "$s_small" "$(python3 -c "print($s_small / $s_magick)")"
    printf '%-34s %9.3f %8.2f %12d %8.3f\n' "convert BMP->PNG, xargs -P $cores" "$t_magick" \
        "$(python3 -c "print($t_magick / $t_fast)")" "$s_magick" 1

    # Both write new files beside the inputs: replacing files costs ext4 a flush of its own.
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/bmp_$set.json" \
        --prepare "find $copy -name '*.bmp' -delete" \
        "$elgtool decode -q --to bmp -j $cores $copy" \
        "find $copy -name '*.elg' -print0 | xargs -0 -P $cores -n 1 $rastify" \
        "$elgtool decode -q --to bmp -j 1 $copy" \
        "find $copy -name '*.elg' -print0 | xargs -0 -P 1 -n 1 $rastify" >/dev/null
    read -r t_bmp t_rastify t_bmp1 t_rastify1 <<<"$(median "$work/bmp_$set.json")"
    printf '%-34s %9s %8s\n' "to BMP" "wall s" "/elgtool"
    printf '%-34s %9.3f %8.2f\n' "elgtool -j $cores --to bmp" "$t_bmp" 1
    printf '%-34s %9.3f %8.2f\n' "rastify, xargs -P $cores -n 1" "$t_rastify" \
        "$(python3 -c "print($t_rastify / $t_bmp)")"
    printf '%-34s %9.3f %8.2f\n' "elgtool -j 1 --to bmp" "$t_bmp1" 1
    printf '%-34s %9.3f %8.2f\n' "rastify file by file" "$t_rastify1" \
        "$(python3 -c "print($t_rastify1 / $t_bmp1)")"
done

echo "== scaling of decode --to png on the whole corpus"
mp=$(megapixels "$work/elg")
printf '%4s %9s %9s %8s %10s\n' "-j" "wall s" "MP/s" "speedup" "peak MiB"
j=1
t1=
while :; do
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/scale.json" \
        --prepare "rm -rf $work/png" "$elgtool decode -q --to png -j $j -o $work/png/ $work/elg" >/dev/null
    t=$(median "$work/scale.json")
    t1=${t1:-$t}
    rm -rf "$work/png"
    peak=$(/usr/bin/time -v "$elgtool" decode -q --to png -j "$j" -o "$work/png/" "$work/elg" 2>&1 |
        awk -F: '/Maximum resident set size/ {print $2}')
    printf '%4d %9.3f %9.1f %8.2f %10.1f\n' "$j" "$t" "$(python3 -c "print($mp / $t)")" \
        "$(python3 -c "print($t1 / $t)")" "$(python3 -c "print($peak / 1024)")"
    [ "$j" -ge "$cores" ] && break
    j=$((j * 2 > cores ? cores : j * 2))
done
