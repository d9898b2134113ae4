#!/usr/bin/env bash
# Installs the default build into a temporary prefix and checks what a user gets there: the
# files, the symbols the shared library exports, the man pages, and the example program built
# against the installed header and library only, through pkg-config and through
# find_package(elg), whose pixels must equal rastify's BMP output.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== install into a temporary prefix; the example built against it"
build=build/default
[[ -f $build/CMakeCache.txt ]] || cmake --preset default
cmake --build --preset default

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; exit 1; }

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
libdir="$(cache_value CMAKE_INSTALL_LIBDIR)"
version="$(cache_value CMAKE_PROJECT_VERSION)"
config="$(cache_value CMAKE_BUILD_TYPE | tr '[:upper:]' '[:lower:]')"
moduledir="$(cache_value ELG_GDK_PIXBUF_MODULEDIR)"  # the gdk-pixbuf loader's, relative
qt5dir="$(cache_value ELG_QT5_PLUGINDIR)"  # the Qt image plugins', relative
qt6dir="$(cache_value ELG_QT6_PLUGINDIR)"
coderdir="$(cache_value ELG_MAGICK_CODERDIR)"  # the ImageMagick coder's, relative
vipsdir="$(cache_value ELG_VIPS_MODULEDIR)"  # the libvips module's, relative
gimpdir="$(cache_value ELG_GIMP_PLUGINDIR)"  # GIMP's plug-ins folder, relative

# Every file installed, and nothing else: a newly installed file gets a line here. CI builds
# every module (ELG_REQUIRE_ALL), so the list holds them all.
sort >"$tmp/expected" <<LIST
bin/elgtool
bin/rastify
include/elg/elg.h
include/elg/elg_version.h
$libdir/cmake/elg/elgConfig.cmake
$libdir/cmake/elg/elgConfigVersion.cmake
$libdir/cmake/elg/elgTargets-$config.cmake
$libdir/cmake/elg/elgTargets.cmake
$libdir/libelg.a
$libdir/libelg.so
$libdir/libelg.so.1
$libdir/libelg.so.$version
$libdir/pkgconfig/elg.pc
share/bash-completion/completions/elgtool
share/elg/web/elg-viewer.html
share/elg/web/elg.d.ts
share/elg/web/elg.js
share/elg/web/elg.wasm
share/elg/web/encoder.js
share/elg/web/errors.js
share/elg/web/gallery.js
share/elg/web/index.html
share/elg/web/page.css
share/elg/web/page.js
share/elg/web/png.js
share/elg/web/pool.js
share/elg/web/saving.js
share/elg/web/scan.js
share/elg/web/state.js
share/elg/web/tree.js
share/elg/web/viewer.js
share/elg/web/words.js
share/elg/web/worker.js
share/elg/web/zip.js
share/man/man1/elgtool.1
share/man/man1/rastify.1
share/man/man3/libelg.3
$moduledir/libpixbufloader-elg.so
share/mime/packages/elg.xml
share/thumbnailers/elg.thumbnailer
share/fish/vendor_completions.d/elgtool.fish
share/zsh/vendor-completions/_elgtool
$qt5dir/rastify_elg.so
$qt6dir/rastify_elg.so
$coderdir/elg.la
$coderdir/elg.so
$vipsdir/vips-elg.so
$gimpdir/file-elg/file-elg
LIST
(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$tmp/installed"
diff -u "$tmp/expected" "$tmp/installed" || { echo "the installed files differ (+ unexpected, - missing)"; exit 1; }

so="$prefix/$libdir/libelg.so"
grep -q 'SONAME.*\[libelg\.so\.1\]' <<<"$(readelf -d "$so")" || { echo "libelg.so: soname is not libelg.so.1"; exit 1; }
nm -D --defined-only "$so" | awk '{ print $NF }' >"$tmp/symbols"
if grep -qv '^elg_' "$tmp/symbols" || ! grep -q '^elg_decode$' "$tmp/symbols"; then
    echo "libelg.so must export the elg_ functions and nothing else; it exports:"
    cat "$tmp/symbols"
    exit 1
fi

# The man pages: no warning from groff, and no message from mandoc's checker, style included.
for page in "$prefix"/share/man/man*/*; do
    groff -man -ww -z "$page" 2>"$tmp/groff.log"
    [[ ! -s $tmp/groff.log ]] || { cat "$tmp/groff.log"; exit 1; }
    mandoc -Tlint "$page" || { echo "mandoc -Tlint: $page"; exit 1; }
done

export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[[ "$(pkg-config --modversion elg)" == "$version" ]] || { echo "elg.pc: wrong version"; exit 1; }
flags=(-std=c99 -Wall -Wextra -Wpedantic -Werror)
# shellcheck disable=SC2046  # the flags are words
cc "${flags[@]}" examples/elg_to_pam.c $(pkg-config --cflags --libs elg) -o "$tmp/elg_to_pam"

# The first example of libelg(3) compiles against the installed header, as the page shows it.
awk '/^\.EX$/ { code = 1; next } code && /^\.EE$/ { exit } code' doc/libelg.3 |
    sed 's/\\e/\\/g; s/\\-/-/g' >"$tmp/man_example.c"
grep -q 'elg_decode(' "$tmp/man_example.c" || { echo "libelg.3: no decoding example"; exit 1; }
# shellcheck disable=SC2046
cc "${flags[@]}" -c "$tmp/man_example.c" $(pkg-config --cflags elg) -o "$tmp/man_example.o"

cmake -S examples/consumer -B "$tmp/consumer" -G Ninja --log-level=WARNING \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="${flags[*]}" >/dev/null
cmake --build "$tmp/consumer" >/dev/null
[[ "$(sed -n 's/^elg_DIR:PATH=//p' "$tmp/consumer/CMakeCache.txt")" == "$prefix/$libdir/cmake/elg" ]] ||
    { echo "find_package(elg) did not find the package in the prefix"; exit 1; }

export LD_LIBRARY_PATH="$prefix/$libdir"
grep -q "$prefix/$libdir/libelg.so.1" <<<"$(ldd "$tmp/elg_to_pam")" ||
    { echo "elg_to_pam does not load the installed libelg.so.1"; exit 1; }
for input in examples/badge.elg examples/stripes.elg; do
    name="$(basename "$input" .elg)"
    "$prefix/bin/rastify" "$input" "$tmp/$name.bmp"
    for program in "$tmp/elg_to_pam" "$tmp/consumer/elg_to_pam" "$tmp/consumer/elg_to_pam_static"; do
        "$program" "$input" "$tmp/$name.pam"
        python3 .ci/same_pixels.py "$tmp/$name.pam" "$tmp/$name.bmp"
    done
done
# The Qt image plugins, where a Qt of this prefix looks (QT_PLUGIN_PATH stands in for it): a Qt
# program reads the samples through them with rastify's pixels.
for major in 5 6; do
    dir="$(cache_value "ELG_QT${major}_PLUGINDIR")"
    cmake -S tests/qt/installed -B "$tmp/qt$major" -G Ninja --log-level=WARNING -DQT_MAJOR=$major >/dev/null
    cmake --build "$tmp/qt$major" >/dev/null
    for input in examples/badge.elg examples/stripes.elg; do
        name="$(basename "$input" .elg)"
        QT_PLUGIN_PATH="$prefix/${dir%/imageformats}" "$tmp/qt$major/qt_to_pam" "$input" "$tmp/$name.qt.pam"
        python3 .ci/same_pixels.py "$tmp/$name.qt.pam" "$tmp/$name.bmp"
    done
done

# The README's recipe for the gdk-pixbuf loader without root, run as written in a home of its
# own (its XDG_DATA_HOME elsewhere, as for any prefix): gdk-pixbuf then makes a thumbnail of a
# sample through the loader list and the MIME database that the recipe makes.
recipe="$(awk '/^```sh$/ {block = ""; inside = 1; next}
               /^```$/ {if (inside && block ~ /GDK_PIXBUF_MODULE_FILE=/) print block; inside = 0; next}
               inside {block = block $0 "\n"}' README.md)"
[[ -n "$recipe" ]] || { echo "README: no recipe with GDK_PIXBUF_MODULE_FILE"; exit 1; }
mkdir -p "$tmp/home"
HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/elsewhere" bash -euo pipefail -c \
    "$recipe"$'\n'"gdk-pixbuf-thumbnailer -s 32 examples/badge.elg \"$tmp/badge-thumb.png\"" >/dev/null
[[ "$(head -c 4 "$tmp/badge-thumb.png" | od -An -c | tr -d ' ')" == *PNG ]] ||
    { echo "README's recipe without root: no thumbnail"; exit 1; }

# The binary interface: programs built against the 1.2.0 header run against this library.
for program in examples/elg_to_pam.c tests/abi/old_header_roundtrip.c; do
    name="$(basename "$program" .c)"
    cc "${flags[@]}" -I tests/abi/elg_1_2 "$program" -L"$prefix/$libdir" -lelg -o "$tmp/old_$name"
done
"$tmp/old_old_header_roundtrip"
"$tmp/old_elg_to_pam" examples/badge.elg "$tmp/old.pam"
"$prefix/bin/rastify" examples/badge.elg "$tmp/old.bmp"
python3 .ci/same_pixels.py "$tmp/old.pam" "$tmp/old.bmp"

echo "installed files, exports, man pages and the example's pixels: all as expected"
