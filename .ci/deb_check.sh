#!/usr/bin/env bash
# Makes the Debian packages as a distribution would (a build for the prefix /usr with Debian's
# hardening flags, packed by cpack), checks them with lintian, installs them all with dpkg and
# uses them from the outside: rastify and elgtool from the PATH convert the samples as the
# default build does, the C example builds against the installed header and library
# (pkg-config and CMake) and gives the same pixels, gdk-pixbuf knows the loader and makes a
# thumbnail with it, Qt 5 and Qt 6 programs read ELG files through the Qt plugins,
# ImageMagick's convert and libvips' vips read them through the coder and the module, and GIMP
# opens and exports them through its plug-in. Then it
# purges them and checks that nothing is left.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== the Debian packages: made by cpack, checked by lintian, installed with dpkg, purged"

build=build/deb
if [[ ! -f $build/CMakeCache.txt ]]; then
    # CMake takes CFLAGS, CXXFLAGS and LDFLAGS from the environment when it first configures.
    (eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
     export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
     cmake --preset default -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DRASTIFY_TESTS=OFF >/dev/null)
fi
cmake --build "$build"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")-1"
arch="$(dpkg --print-architecture)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)

packages=(libelg1 libelg-dev elgtool libelg-gdk-pixbuf qt5-image-formats-plugin-elg
          qt6-image-formats-plugin-elg libmagickcore-6.q16-6-elg libvips42-elg
          gimp-plugin-elg)
debs=()
for p in "${packages[@]}"; do debs+=("$build/${p}_${version}_$arch.deb"); done
packages+=(elg-web)
debs+=("$build/elg-web_${version}_all.deb")
made="$(cd "$build" && ls ./*.deb | sed 's|^\./||' | sort)"
expected="$(for d in "${debs[@]}"; do basename "$d"; done | sort)"
[[ $made == "$expected" ]] || {
    echo "cpack made these packages:"; echo "$made"
    echo "and not these: every install rule names its component (cmake/install.cmake)"
    echo "$expected"; exit 1; }

# Errors and warnings fail; lintian's informational tags do not.
lintian --fail-on error,warning "${debs[@]}"

# The library's exports are the symbols file's, each with the version that brought it.
exports="$(nm -D --defined-only "$build/libelg.so" | awk '{ print $NF }' | sort)"
listed="$(sed -n 's/^ \([a-z_0-9]*\)@Base .*/\1/p' cmake/libelg1.symbols | sort)"
[[ $exports == "$listed" ]] || {
    echo "libelg.so's exports differ from cmake/libelg1.symbols (+ exported, - listed):"
    diff <(echo "$listed") <(echo "$exports") | sed -n 's/^</-/p; s/^>/+/p'; exit 1; }

# dpkg, waiting while another process holds its lock (apt-get elsewhere on the machine).
run_dpkg() {
    local out
    for _ in $(seq 120); do
        out="$(DEBIAN_FRONTEND=noninteractive dpkg "$@" 2>&1)" && return 0
        [[ $out == *"lock was locked by another process"* ]] || { echo "$out" >&2; return 1; }
        sleep 1
    done
    echo "$out" >&2
    return 1
}
tmp="$(mktemp -d)"
remove() { run_dpkg --purge "${packages[@]}" rastify >/dev/null || true; }
trap 'remove; rm -rf "$tmp"' EXIT
remove  # packages left by an earlier run would make the install a no-op
run_dpkg -i "${debs[@]}" >/dev/null
for p in "${packages[@]}"; do
    [[ "$(dpkg-query -W -f '${Status} ${Version}' "$p")" == "install ok installed $version" ]] ||
        { echo "$p is not installed at $version"; exit 1; }
    dpkg -L "$p" >>"$tmp/files"
done
depends() { dpkg-query -W -f '${Depends}' "$1"; }
[[ "$(depends libelg1)" == libc6* ]] || { echo "libelg1: no dependencies declared"; exit 1; }
[[ "$(depends libelg-dev)" == "libelg1 (= $version)" ]] || { echo "libelg-dev: not on libelg1 $version"; exit 1; }
[[ "$(depends elgtool)" == *libdeflate0* ]] || { echo "elgtool: libdeflate0 not declared"; exit 1; }
[[ "$(depends libelg-gdk-pixbuf)" == *libgdk-pixbuf* ]] || { echo "libelg-gdk-pixbuf: gdk-pixbuf not declared"; exit 1; }
for major in 5 6; do
    [[ "$(depends qt$major-image-formats-plugin-elg)" == *libqt${major}gui* ]] ||
        { echo "qt$major-image-formats-plugin-elg: Qt $major not declared"; exit 1; }
done

[[ "$(depends libmagickcore-6.q16-6-elg)" == *"libmagickcore-6.q16-6 (<< 8:6.9.12~)"* ]] ||
    { echo "libmagickcore-6.q16-6-elg: not held to ImageMagick 6.9.11"; exit 1; }
[[ "$(depends libvips42-elg)" == *"libvips42 (<< 8.15~)"* ]] ||
    { echo "libvips42-elg: not held to libvips 8.14"; exit 1; }
gimp_depends="$(depends gimp-plugin-elg)"
[[ $gimp_depends == *"gimp (>= 2.10), gimp (<< 2.11~)"* && $gimp_depends == *libgimp2.0* ]] ||
    { echo "gimp-plugin-elg: GIMP 2.10 and libgimp not declared: $gimp_depends"; exit 1; }

# The ldconfig trigger ran; programs that dpkg-shlibdeps sees get libelg1 from the symbols file.
grep -q 'libelg\.so\.1 .*=> .*/lib/' <<<"$(ldconfig -p)" || { echo "libelg.so.1 is not in ld.so.cache"; exit 1; }
for program in rastify elgtool; do
    [[ "$(command -v $program)" == /usr/bin/$program ]] || { echo "$program is not on the PATH"; exit 1; }
    [[ -f /usr/share/man/man1/$program.1.gz ]] || { echo "no man page of $program installed"; exit 1; }
    zcat /usr/share/man/man1/$program.1.gz | groff -man -ww -z
done
zcat /usr/share/man/man3/libelg.3.gz | groff -man -ww -z
for file in index.html elg-viewer.html elg.js elg.wasm; do
    [[ -f /usr/share/elg/web/$file ]] || { echo "elg-web: no /usr/share/elg/web/$file"; exit 1; }
done
[[ "$(elgtool --version)" == "elgtool ${version%-1}" ]] || { echo "elgtool --version is not ${version%-1}"; exit 1; }
# Each shell finds the package's completion where it looks by itself.
bash -c 'source /usr/share/bash-completion/bash_completion && __load_completion elgtool &&
    complete -p elgtool' >/dev/null || { echo "bash does not load elgtool's completion"; exit 1; }
[[ "$(fish -c 'complete -C "elgtool decode --t"')" == --to* ]] ||
    { echo "fish does not complete elgtool's options"; exit 1; }
zsh -fc 'autoload -Uz compinit && compinit -u -D && (( $+_comps[elgtool] ))' ||
    { echo "zsh does not know elgtool's completion"; exit 1; }

# The loader: gdk-pixbuf's trigger put it in loaders.cache (with its licence), shared-mime-info's
# the type in the MIME database, and gdk-pixbuf-thumbnailer makes a thumbnail through both.
loader="$(dpkg -L libelg-gdk-pixbuf | grep '/libpixbufloader-elg\.so$')"
cache="$(dirname "$(dirname "$loader")")/loaders.cache"
grep -q '"elg" .* "MIT"' <<<"$(grep -A1 'libpixbufloader-elg' "$cache")" ||
    { echo "the gdk-pixbuf loader is not in $cache, or not as MIT"; exit 1; }
grep -q '^image/x-elg$' /usr/share/mime/types || { echo "the ELG type is not in the MIME database"; exit 1; }
gdk-pixbuf-thumbnailer -s 32 examples/badge.elg "$tmp/thumbnail.png"
# A PNG file whose IHDR says 32 x 32.
[[ "$(od -An -tx1 -j12 -N12 "$tmp/thumbnail.png" | tr -d ' \n')" == 494844520000002000000020 ]] ||
    { echo "gdk-pixbuf-thumbnailer made no 32 x 32 PNG thumbnail"; exit 1; }

# The Qt plugins: in the imageformats folder of their Qt, where a Qt program built against the
# system's Qt alone finds them, with rastify's pixels.
for major in 5 6; do
    qmake="$( ((major == 5)) && echo /usr/lib/qt5/bin/qmake || echo /usr/lib/qt6/bin/qmake)"
    plugin="$(dpkg -L qt$major-image-formats-plugin-elg | grep '/imageformats/rastify_elg\.so$')"
    [[ $plugin == "$("$qmake" -query QT_INSTALL_PLUGINS)/imageformats/rastify_elg.so" ]] ||
        { echo "qt$major-image-formats-plugin-elg: $plugin is not in Qt $major's plugin folder"; exit 1; }
    cmake -S tests/qt/installed -B "$tmp/qt$major" -G Ninja --log-level=WARNING -DQT_MAJOR=$major >/dev/null
    cmake --build "$tmp/qt$major" >/dev/null
    for sample in examples/*.elg; do
        name="$(basename "$sample" .elg)"
        env -u QT_PLUGIN_PATH "$tmp/qt$major/qt_to_pam" "$sample" "$tmp/$name.qt$major.pam"
        rastify "$sample" "$tmp/$name.qt$major.bmp"
        python3 .ci/same_pixels.py "$tmp/$name.qt$major.pam" "$tmp/$name.qt$major.bmp"
    done
done

# ImageMagick's and libvips' own commands, with no path set, read the samples through the
# installed coder and module, with rastify's pixels.
for sample in examples/*.elg; do
    name="$(basename "$sample" .elg)"
    rastify "$sample" "$tmp/$name.im.bmp"
    env -u MAGICK_CODER_MODULE_PATH convert "$sample" "$tmp/$name.im.pam"
    python3 .ci/same_pixels.py "$tmp/$name.im.pam" "$tmp/$name.im.bmp"
    [[ "$(env -u VIPSHOME vipsheader -f vips-loader "$sample")" == elgload ]] ||
        { echo "vipsheader does not load $sample with elgload"; exit 1; }
    env -u VIPSHOME vips copy "$sample" "$tmp/$name.vips.png"
    env -u MAGICK_CODER_MODULE_PATH convert "$tmp/$name.vips.png" "$tmp/$name.vips.pam"
    python3 .ci/same_pixels.py "$tmp/$name.vips.pam" "$tmp/$name.im.bmp"
done

# The GIMP plug-in: in GIMP's own plug-ins folder, where gimp-console-2.10 finds it with no
# setting, and every check of tests/gimp on it (GIMP in batch mode, a GIMP folder of its own).
gimp_plug_in="$(pkg-config --variable=gimplibdir gimp-2.0)/plug-ins/file-elg/file-elg"
[[ "$(dpkg -L gimp-plugin-elg | grep '/file-elg/file-elg$')" == "$gimp_plug_in" && -x $gimp_plug_in ]] ||
    { echo "gimp-plugin-elg: no plug-in at $gimp_plug_in"; exit 1; }
cmake --build build/default --target gimp_plugin_tests >/dev/null
ELG_GIMP_PLUG_IN="$gimp_plug_in" build/default/tests/gimp/gimp_plugin_tests --gtest_brief=1 \
    >"$tmp/gimp.log" 2>&1 || { cat "$tmp/gimp.log"; exit 1; }

flags=(-std=c99 -Wall -Wextra -Wpedantic -Werror)
[[ "$(pkg-config --modversion elg)" == "${version%-1}" ]] || { echo "elg.pc: wrong version"; exit 1; }
# shellcheck disable=SC2046  # the flags are words
cc "${flags[@]}" examples/elg_to_pam.c $(pkg-config --cflags --libs elg) -o "$tmp/elg_to_pam"
grep -Eq '=> (/usr)?/lib/.*/libelg\.so\.1 ' <<<"$(ldd "$tmp/elg_to_pam")" || { echo "elg_to_pam does not load the installed libelg.so.1:"; ldd "$tmp/elg_to_pam"; exit 1; }
cmake -S examples/consumer -B "$tmp/consumer" -G Ninja --log-level=WARNING \
    -DCMAKE_C_FLAGS="${flags[*]}" >/dev/null
cmake --build "$tmp/consumer" >/dev/null
for sample in examples/*.elg; do
    name="$(basename "$sample" .elg)"
    (cd "$tmp" && cp "$OLDPWD/$sample" . && rastify "$name.elg")  # the default output name
    build/default/rastify "$sample" "$tmp/$name.built.bmp"
    cmp "$tmp/$name.bmp" "$tmp/$name.built.bmp"
    elgtool decode -q --to bmp -o "$tmp/$name.elgtool.bmp" "$sample"
    cmp "$tmp/$name.bmp" "$tmp/$name.elgtool.bmp"
    for program in "$tmp/elg_to_pam" "$tmp/consumer/elg_to_pam" "$tmp/consumer/elg_to_pam_static"; do
        "$program" "$sample" "$tmp/$name.pam"
        python3 .ci/same_pixels.py "$tmp/$name.pam" "$tmp/$name.bmp"
    done
done

# Purged, they leave nothing: no file, no folder of theirs, no cache entry, no trace in dpkg.
run_dpkg --purge "${packages[@]}" >/dev/null
for p in "${packages[@]}"; do
    if dpkg-query -W -f '${Status}' "$p" >/dev/null 2>&1; then echo "$p is still known to dpkg"; exit 1; fi
done
# Folders that other packages own too (/usr/lib/x86_64-linux-gnu, /usr/share/man/man1, ...) stay.
left="$(sort -u "$tmp/files" | while read -r path; do
    if [[ -f $path || -L $path ]] || { [[ -d $path ]] && ! dpkg -S "$path" >/dev/null 2>&1; }; then
        echo "$path"
    fi
done)"
[[ -z $left ]] || { echo "left after the purge:"; echo "$left"; exit 1; }
! grep -q 'libpixbufloader-elg' "$cache" || { echo "the loader is still in $cache"; exit 1; }
! grep -q '^image/x-elg$' /usr/share/mime/types || { echo "the ELG type is still in the MIME database"; exit 1; }
! grep -q 'libelg\.so\.1 ' <<<"$(ldconfig -p)" || { echo "libelg.so.1 is still in ld.so.cache"; exit 1; }
echo "debian packages: lintian clean, installed with dpkg, used from the PATH, pkg-config, CMake, gdk-pixbuf, Qt, ImageMagick, libvips and GIMP, purged without a trace"
