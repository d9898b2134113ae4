#!/usr/bin/env bash
# PNG bytes and speed at the default level against ImageMagick's default PNG, for two builds of
# elgtool side by side, on sets of ELG files (folders; build/bench/bench/png_to_elg makes them
# from PNG files, bench/fetch_corpus.sh fetches wesnoth's art). Never run in CI.
#   bash bench/png_size_run.sh BEFORE_ELGTOOL AFTER_ELGTOOL RUNS SET...
# ImageMagick converts the PAM files that elgtool writes (the same pixels), one thread each:
# `convert in.pam out.png` file by file, as a user would, and mogrify on 100 files a process,
# its start-up shared. Speeds are megapixels per CPU second (user and system, children
# included): the median of RUNS runs, each command once a run, in turn. elgtool runs -j 1; the
# writer alone is png_settings_bench at each build's default (ROW_AFTER, default "4 sampled_all",
# and ROW_BEFORE, default "1 sampled": the level and the row), of the after build (WRITER_AFTER,
# default build/bench/bench/png_settings_bench) and of the before build when WRITER_BEFORE names
# one. Files that ImageMagick refuses (larger than its policy allows) are left out of every
# build's bytes, and counted. The last four columns are how many times ImageMagick's speed the
# after build's elgtool and writer are. The load average is printed before and after each set.
set -euo pipefail
declare -A elgtool=([before]=$(realpath "$1") [after]=$(realpath "$2"))
runs=$3
shift 3
cd "$(dirname "$0")/.."
declare -A writer=([after]=$(realpath "${WRITER_AFTER:-build/bench/bench/png_settings_bench}"))
declare -A row=([after]=${ROW_AFTER:-4 sampled_all} [before]=${ROW_BEFORE:-1 sampled})
[[ -n "${WRITER_BEFORE:-}" ]] && writer[before]=$(realpath "$WRITER_BEFORE")
work="$PWD/build/png-size"
jobs=4
export MAGICK_THREAD_LIMIT=1
for tool in /usr/bin/convert /usr/bin/mogrify /usr/bin/time python3; do
    command -v "$tool" >/dev/null ||
        { echo "bench/png_size_run.sh needs $tool (apt-get install imagemagick time)"; exit 1; }
done

cpu() {  # runs a command; prints its user and system CPU seconds, children included
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null
    awk '{print $1 + $2}' "$work/time"
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
bytes_of() { find "$1" -name "$2" -print0 | du -cb --files0-from=- | tail -1 | cut -f1; }
im_wrote() {  # the bytes of a build's PNG files whose PAM ImageMagick wrote as PNG
    python3 - "$1" "$2" <<'PY'
import os, sys
build, pam = sys.argv[1:]
print(sum(os.path.getsize(os.path.join(build, os.path.relpath(os.path.join(d, f), pam))[:-8] + '.png')
          for d, _, fs in os.walk(pam) for f in fs if f.endswith('.pam.png')))
PY
}
load() { cut -d' ' -f1-3 /proc/loadavg; }
ratio() { python3 -c "print('%.4f' % ($1 / $2))"; }
speed() { python3 -c "print('%.1f' % ($1 / $2))"; }
writer_speed() {  # the MP/s of a row (level, filter), and the megapixels, of a writer bench's run
    read -r level filter <<<"$3"
    "$1" "$2" "$level" | awk -v f="$filter" 'NR == 1 {mp = $3} $2 == f {print $3, mp}'
}

printf '%-14s %6s %7s %11s %11s %11s %7s %7s %7s %7s %7s %7s %7s %7s %6s %6s %6s %6s  %s\n' \
    set files MP "IM bytes" before after before after "IM file" "IM mogr" elgtool elgtool writer \
    writer "÷file" "÷mogr" "÷file" "÷mogr" "load before / after"
printf '%-14s %6s %7s %11s %11s %11s %7s %7s %7s %7s %7s %7s %7s %7s %6s %6s %6s %6s\n' "" "" "" \
    "" "" "" "÷IM" "÷IM" MP/s MP/s before after before after elgtool elgtool writer writer
for set in "$@"; do
    name=$(basename "$set")
    dir="$work/$name"
    rm -rf "$dir"
    mkdir -p "$dir"
    files=$(find "$set" -name '*.elg' | wc -l)
    "${elgtool[after]}" decode -q --to pam -j "$jobs" -o "$dir/pam/" "$set"
    load_before=$(load)
    for ((run = 0; run < runs; ++run)); do
        find "$dir/pam" -name '*.png' -delete
        cpu sh -c "find '$dir/pam' -name '*.pam' -print0 |
            xargs -0 -P $jobs -I{} /usr/bin/convert {} {}.png 2>/dev/null || true" >>"$dir/t_file"
        im_bytes=$(bytes_of "$dir/pam" '*.pam.png')
        refused=$(find "$dir/pam" -name '*.pam' | while read -r f; do [[ -f "$f.png" ]] || echo; done |
            wc -l)
        [[ $run == $((runs - 1)) ]] || find "$dir/pam" -name '*.png' -delete
        mkdir -p "$dir/mogrify"
        cpu sh -c "find '$dir/pam' -name '*.pam' -print0 |
            xargs -0 -n 100 -P $jobs /usr/bin/mogrify -path '$dir/mogrify' -format png \
            2>/dev/null || true" >>"$dir/t_mogrify"
        rm -rf "$dir/mogrify"
        for build in before after; do
            rm -rf "${dir:?}/$build"
            cpu "${elgtool[$build]}" decode -q --to png -j 1 -o "$dir/$build/" "$set" >>"$dir/t_$build"
            if [[ -n "${writer[$build]:-}" ]]; then
                read -r w mp < <(writer_speed "${writer[$build]}" "$set" "${row[$build]}")
                echo "$w" >>"$dir/w_$build"
            fi
        done
    done
    b_before=$(im_wrote "$dir/before" "$dir/pam")
    b_after=$(im_wrote "$dir/after" "$dir/pam")
    t_file=$(median <"$dir/t_file") t_mogrify=$(median <"$dir/t_mogrify")
    t_before=$(median <"$dir/t_before") t_after=$(median <"$dir/t_after")
    w_after=$(median <"$dir/w_after")
    w_before=-
    [[ -f "$dir/w_before" ]] && w_before=$(median <"$dir/w_before")
    printf '%-14s %6d %7.1f %11d %11d %11d %7s %7s %7s %7s %7s %7s %7s %7s %6s %6s %6s %6s  %s / %s\n' \
        "$name" "$files" "$mp" "$im_bytes" "$b_before" "$b_after" \
        "$(ratio "$b_before" "$im_bytes")" "$(ratio "$b_after" "$im_bytes")" \
        "$(speed "$mp" "$t_file")" "$(speed "$mp" "$t_mogrify")" "$(speed "$mp" "$t_before")" \
        "$(speed "$mp" "$t_after")" "$w_before" "$w_after" \
        "$(python3 -c "print('%.1f' % ($t_file / $t_after))")" \
        "$(python3 -c "print('%.1f' % ($t_mogrify / $t_after))")" \
        "$(python3 -c "print('%.1f' % ($w_after / ($mp / $t_file)))")" \
        "$(python3 -c "print('%.1f' % ($w_after / ($mp / $t_mogrify)))")" "$load_before" "$(load)"
    [[ $refused == 0 ]] || echo "  ($refused files that ImageMagick refused are left out of the bytes)"
    rm -rf "$dir/pam" "$dir/before" "$dir/after"
done
