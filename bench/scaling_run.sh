#!/usr/bin/env bash
# How `elgtool decode --to png -j N` scales, for two builds side by side: runs alternate between
# them (A B A B ..., the order swapped each round) so that a shared machine's load falls on both
# alike. Per -j and build: median wall time, speedup over its own -j 1, and the figures that the
# load disturbs less: CPU (user + system) and system time per image, minor page faults, context
# switches, and the time before the first file is decoded (the serial start: the folder walk and
# the job plan; with linux-perf only). Prints the load average before and after.
#   bash bench/scaling_run.sh BEFORE_ELGTOOL AFTER_ELGTOOL [ELG_FOLDER] [RUNS] [JOBS...]
# ELG_FOLDER defaults to the wesnoth corpus of bench/elgtool_run.sh; `large` makes and uses a
# corpus of large images from its portraits, scaled three times up (ImageMagick). OUT=FOLDER
# writes the outputs there (say /dev/shm/x, to leave the disk's journal, shared with everyone
# else's work, out of it). Never run in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { sed -n 2,10p "$0"; exit 2; }
before=$(realpath "$1") after=$(realpath "$2")
set_name=${3:-wesnoth}
runs=${4:-5}
shift $(($# < 4 ? $# : 4))
jobs=("$@")
[ ${#jobs[@]} -ne 0 ] || jobs=(1 2 4 8 "$(nproc)")
for tool in /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "bench/scaling_run.sh needs $tool"; exit 1; }
done

work="$PWD/build/bench/scaling"
mkdir -p "$work"
out=${OUT:-$work/png}
make_corpus() {  # the wesnoth corpus as ELG files
    cmake --preset bench >/dev/null && cmake --build build/bench --target png_to_elg >/dev/null
    local images
    images=$(bash bench/fetch_corpus.sh)
    [ -d build/bench/elgtool-corpus/elg ] ||
        build/bench/bench/png_to_elg "$images" build/bench/elgtool-corpus/elg >/dev/null
}
case "$set_name" in
    wesnoth)
        make_corpus
        src="$PWD/build/bench/elgtool-corpus/elg" ;;
    large)
        src="$work/large-elg"
        if [ ! -d "$src" ]; then
            command -v convert >/dev/null || { echo "the large corpus needs ImageMagick"; exit 1; }
            make_corpus
            portraits="$(bash bench/fetch_corpus.sh)/data/core/images/portraits"
            rm -rf "$work/large-png" && mkdir -p "$work/large-png"
            find "$portraits" -name '*.png' -print0 | xargs -0 -P "$(nproc)" -I{} sh -c \
                'convert "$1" -filter Lanczos -resize 300% "$2/$(echo "$1" | md5sum | cut -c1-12).png"' \
                _ {} "$work/large-png"
            build/bench/bench/png_to_elg "$work/large-png" "$src" >/dev/null
        fi ;;
    *) src=$(realpath "$set_name") ;;
esac
files=$(find "$src" -name '*.elg' | wc -l)
echo "== $src to $out: $files files; $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

perf_ok=0
perf stat -e task-clock true >/dev/null 2>&1 && perf_ok=1
# The milliseconds from the start to the first sample of a thread that decodes (one with many
# samples), from a perf recording of the run.
serial_ms() {
    perf script -i "$1" -F tid,time 2>/dev/null | tr -d : | awk '
        NR == 1 { main = $1; t0 = $2 }
        { if (!($1 in first)) first[$1] = $2; n[$1]++ }
        END { w = 1e18; for (k in first) if (k != main && n[k] > 50 && first[k] < w) w = first[k]
              printf "%.1f\n", (w == 1e18 ? 0 : w - t0) * 1000 }'
}

results="$work/results.txt"
: >"$results"
for j in "${jobs[@]}"; do
    for ((run = 0; run < runs; run++)); do
        order=(before after)
        [ $((run % 2)) -eq 1 ] && order=(after before)
        for which in "${order[@]}"; do
            bin=$before
            [ "$which" = after ] && bin=$after
            rm -rf "$out"
            stats=$(/usr/bin/time -f '%e %U %S %R %c %w' "$bin" decode -q --to png -j "$j" \
                -o "$out/" "$src" 2>&1 >/dev/null | tail -1)
            serial=0
            if [ "$perf_ok" = 1 ] && [ "$run" -eq 0 ]; then
                rm -rf "$out"
                perf record -q -e cpu-clock -F 4000 -o "$work/perf.data" "$bin" decode -q --to png \
                    -j "$j" -o "$out/" "$src" >/dev/null 2>&1
                serial=$(serial_ms "$work/perf.data")
            fi
            echo "$which $j $stats $serial" >>"$results"
        done
    done
done
rm -rf "$out" "$work/perf.data"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$results" "$files" <<'EOF'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
files = int(sys.argv[2])
data = {}
for which, j, wall, user, sys_, faults, invol, vol, serial in rows:
    data.setdefault((which, int(j)), []).append(
        (float(wall), float(user), float(sys_), int(faults), int(invol) + int(vol), float(serial)))
med = lambda xs: statistics.median(xs)
print("%-6s %3s %8s %7s %10s %10s %9s %9s %9s" % (
    "build", "-j", "wall s", "speedup", "CPU us/img", "sys us/img", "faults", "ctx sw", "serial ms"))
base = {}
for which in ("before", "after"):
    for j in sorted({k[1] for k in data if k[0] == which}):
        r = data[(which, j)]
        wall = med([x[0] for x in r])
        base.setdefault(which, wall)
        serial = [x[5] for x in r if x[5] > 0]
        print("%-6s %3d %8.3f %7.2f %10.0f %10.0f %9.0f %9.0f %9s" % (
            which, j, wall, base[which] / wall, med([x[1] + x[2] for x in r]) / files * 1e6,
            med([x[2] for x in r]) / files * 1e6, med([x[3] for x in r]), med([x[4] for x in r]),
            "%.0f" % serial[0] if serial else "-"))
EOF
