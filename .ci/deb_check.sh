#!/usr/bin/env bash
# Packs the default build as a Debian package, installs it with apt-get as a user would, and
# checks it from the outside: rastify and elgtool from the PATH convert the samples as the build
# does, and the C example builds against the installed header and library (pkg-config and CMake)
# and gives the same pixels. The package is purged again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== the Debian package: made by cpack, installed with apt-get, used from outside"

build=build/default
[[ -f $build/CMakeCache.txt ]] || cmake --preset default
cmake --build --preset default
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"
(cd "$build" && cpack -G DEB >/dev/null)
deb="$PWD/$build/rastify_${version}_$(dpkg --print-architecture).deb"

tmp="$(mktemp -d)"
remove() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq rastify >/dev/null 2>&1 || true; }
trap 'remove; rm -rf "$tmp"' EXIT
remove  # a package left by an earlier run would make the install a no-op
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
[[ "$(dpkg-query -W -f '${Version}' rastify)" == "$version" ]] || { echo "wrong version installed"; exit 1; }
[[ "$(dpkg-query -W -f '${Depends}' rastify)" == *libc6* ]] || { echo "no dependencies declared"; exit 1; }

# The gdk-pixbuf loader, where it was built: the package's triggers register it and its type.
loader="$(dpkg -L rastify | grep '/libpixbufloader-elg\.so$' || true)"
if [[ -n $loader ]]; then
    grep -q 'libpixbufloader-elg' "$(dirname "$(dirname "$loader")")/loaders.cache" ||
        { echo "the gdk-pixbuf loader is not in loaders.cache"; exit 1; }
    [[ "$(grep -c 'image/x-elg' /usr/share/mime/types 2>/dev/null || true)" != 0 ]] ||
        { echo "the ELG type is not in the MIME database"; exit 1; }
fi
for program in rastify elgtool; do
    [[ "$(command -v $program)" == /usr/bin/$program ]] || { echo "$program is not on the PATH"; exit 1; }
    [[ -f /usr/share/man/man1/$program.1 ]] || { echo "no man page of $program installed"; exit 1; }
done
[[ "$(elgtool --version)" == "elgtool $version" ]] || { echo "elgtool --version is not $version"; exit 1; }
[[ "$(dpkg-query -W -f '${Depends}' rastify)" == *libdeflate0* ]] || { echo "libdeflate0 not declared"; exit 1; }
flags=(-std=c99 -Wall -Wextra -Wpedantic -Werror)
# shellcheck disable=SC2046  # the flags are words
cc "${flags[@]}" examples/elg_to_pam.c $(pkg-config --cflags --libs elg) -o "$tmp/elg_to_pam"
cmake -S examples/consumer -B "$tmp/consumer" -G Ninja --log-level=WARNING \
    -DCMAKE_C_FLAGS="${flags[*]}" >/dev/null
cmake --build "$tmp/consumer" >/dev/null
for sample in examples/*.elg; do
    name="$(basename "$sample" .elg)"
    (cd "$tmp" && cp "$OLDPWD/$sample" . && rastify "$name.elg")  # the default output name
    "$build/rastify" "$sample" "$tmp/$name.built.bmp"
    cmp "$tmp/$name.bmp" "$tmp/$name.built.bmp"
    elgtool decode -q --to bmp -o "$tmp/$name.elgtool.bmp" "$sample"
    cmp "$tmp/$name.bmp" "$tmp/$name.elgtool.bmp"
    for program in "$tmp/elg_to_pam" "$tmp/consumer/elg_to_pam" "$tmp/consumer/elg_to_pam_static"; do
        "$program" "$sample" "$tmp/$name.pam"
        python3 .ci/same_pixels.py "$tmp/$name.pam" "$tmp/$name.bmp"
    done
done
echo "debian package: installed with apt-get, rastify and elgtool from the PATH, the example against it: all as expected"
