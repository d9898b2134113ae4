#!/usr/bin/env bash
# The ImageMagick coder and the libvips module: their tests with the real tools from the suite's
# build, then both installed into a prefix of their own and used from there as the README says
# (MAGICK_CODER_MODULE_PATH, VIPSHOME): montage makes a contact sheet of the samples, and
# vipsthumbnail thumbnails a tree.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== the ImageMagick coder and the libvips module, through convert, identify, montage, mogrify, Wand, vips, vipsheader, vipsthumbnail"
build=build/default
[[ -f $build/CMakeCache.txt ]] || cmake --preset default >/dev/null
cmake --build "$build" --target magick_coder_tests vips_module_tests in_process_tests magick_elg vips_elg make_reader_cases
ctest --test-dir "$build" -j4 --output-on-failure -R '^(imagemagick|vips|imaging)\.' >"$build/imaging.ctest.log" ||
    { cat "$build/imaging.ctest.log"; exit 1; }
ran="$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$build/imaging.ctest.log")"
[[ ${ran:-0} -gt 0 ]] || { echo "no test ran"; cat "$build/imaging.ctest.log"; exit 1; }
echo "ImageMagick coder and libvips module: $ran tests passed"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
cmake --install "$build" --component imagemagick --prefix "$prefix" >/dev/null
cmake --install "$build" --component vips --prefix "$prefix" >/dev/null
multiarch="$(gcc -print-multiarch)"
coders="$prefix/lib/$multiarch/ImageMagick-6.9.11/modules-Q16/coders"
[[ -f $coders/elg.so && -f $coders/elg.la && -f $prefix/lib/$multiarch/vips-modules-8.14/vips-elg.so ]] ||
    { echo "not installed where each tool looks:"; find "$prefix" -type f; exit 1; }
grep -qx "libdir='$coders'" "$coders/elg.la" || { echo "elg.la does not name its folder"; exit 1; }

mkdir -p "$tmp/art/tiles"
cp examples/*.elg "$tmp/art/"
"$build/tests/make_reader_cases" "$tmp/cases" >/dev/null
cp "$tmp"/cases/*.elg "$tmp/art/tiles/"
export MAGICK_CODER_MODULE_PATH="$coders:/usr/lib/$multiarch/ImageMagick-6.9.11/modules-Q16/coders"
montage "$tmp"/art/*.elg "$tmp"/art/tiles/*.elg -tile 6x -geometry 96x96+4+4 -background '#808080' \
    "$tmp/sheet.png" 2>"$tmp/montage.err"
[[ "$(identify -format '%m %w' "$tmp/sheet.png")" == "PNG 624" ]] ||
    { echo "montage made no contact sheet"; cat "$tmp/montage.err"; exit 1; }
# A copy of the home's modules with ours: VIPSHOME replaces libvips' own folder.
home="$tmp/vipshome"
mkdir -p "$home/$multiarch/vips-modules-8.14"
ln -s /usr/lib/"$multiarch"/vips-modules-8.14/* "$prefix/lib/$multiarch/vips-modules-8.14/vips-elg.so" \
    "$home/$multiarch/vips-modules-8.14/"
VIPSHOME="$home" vipsthumbnail --size 48 -o '%s_thumb.jpg' "$tmp"/art/*.elg "$tmp"/art/tiles/*.elg 2>/dev/null
thumbs="$(find "$tmp/art" -name '*_thumb.jpg' | wc -l)"
[[ $thumbs -eq "$(find "$tmp/art" -name '*.elg' | wc -l)" ]] || { echo "vipsthumbnail made $thumbs thumbnails"; exit 1; }
echo "installed in a prefix: montage made a contact sheet, vipsthumbnail $thumbs thumbnails"
