#!/usr/bin/env bash
# Runs every fuzz target side by side for the given number of seconds (default 60), starting
# from the seeds in fuzz/corpus/; new inputs go to build/fuzz/work/, crashes to
# build/fuzz/work/artifacts/. Fails if any target finds a fault.
#   bash fuzz/run.sh          # a short run, as CI does
#   bash fuzz/run.sh 3600     # an hour
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

cmake --workflow --preset fuzz >/dev/null
work=build/fuzz/work
mkdir -p "$work/artifacts"

declare -A seeds=([color_plane]=color [alpha_plane]=alpha [convert]=convert [pixbuf_loader]=convert [encode]=encode
                  [edit_depth]=convert [elgtool_decode]=convert [elg_read_bound]=convert [input_kind]=convert [file_list]=convert [read_bmp]=bmp
                  [read_png]=png [read_png_stb]=png [qt_handler]=convert [wic_picture]=convert
                  [python_file_read]=convert [magick_coder]=convert [vips_loader]=convert
                  [gimp_layer]=convert [deflate_runs]=png [png_image_data]=convert)
targets=(color_plane alpha_plane convert encode edit_depth read_bmp wic_picture python_file_read
         gimp_layer)
# The page's PNG deflate's target is built only where zlib is found.
if [[ -x build/fuzz/fuzz/png_image_data_fuzz ]]; then targets+=(png_image_data); fi
# The gdk-pixbuf loader's target is built only where gdk-pixbuf is found.
if [[ -x build/fuzz/fuzz/pixbuf_loader_fuzz ]]; then targets+=(pixbuf_loader); fi
# The Qt plugin's target is built only where Qt is found.
if [[ -x build/fuzz/fuzz/qt_handler_fuzz ]]; then targets+=(qt_handler); fi
# The ImageMagick coder's and the libvips module's are built only where their libraries are.
if [[ -x build/fuzz/fuzz/magick_coder_fuzz ]]; then targets+=(magick_coder); fi
if [[ -x build/fuzz/fuzz/vips_loader_fuzz ]]; then targets+=(vips_loader); fi
# The PNG writer's coder is built where elgtool is.
if [[ -x build/fuzz/fuzz/deflate_runs_fuzz ]]; then targets+=(deflate_runs); fi
# elgtool's target is built only where libdeflate is.
if [[ -x build/fuzz/fuzz/elgtool_decode_fuzz ]]; then targets+=(elgtool_decode elg_read_bound input_kind file_list); fi
# The PNG reader is built only where libspng is.
if [[ -x build/fuzz/fuzz/read_png_fuzz ]]; then
    targets+=(read_png)
    if [[ -x build/fuzz/fuzz/read_png_stb_fuzz ]]; then targets+=(read_png_stb); fi
else
    echo "fuzz read_png: not built (apt-get install libspng-dev)"
fi
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$work/$target"
    "build/fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -max_len=16384 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$work/artifacts/$target-" \
        "$work/$target" "fuzz/corpus/${seeds[$target]}" >"$work/$target.log" 2>&1 &
    pids+=("$!")
done

failed=0
i=0
for target in "${targets[@]}"; do
    runs() { grep -m1 'stat::number_of_executed_units' "$work/$target.log" | awk '{print $2}'; }
    if wait "${pids[$i]}"; then
        echo "fuzz $target: $(runs) runs in ${seconds}s, no fault"
    elif grep -q 'run interrupted' "$work/$target.log"; then
        echo "fuzz $target: stopped from outside after $(runs) runs, no fault"
        failed=1
    else
        echo "fuzz $target: FAULT, see $work/$target.log and $work/artifacts/"
        tail -n 40 "$work/$target.log"
        failed=1
    fi
    i=$((i + 1))
done
exit "$failed"
