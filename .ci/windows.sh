#!/usr/bin/env bash
# The Windows build: cross-compiled with MinGW-w64 and tested under Wine, in a Wine prefix of its
# own that is removed at the end. Then checks that the programs and the DLL need no DLL beyond
# Windows' own, that elg.dll exports the API only, that rastify.exe writes the samples' BMP files
# byte for byte as on Linux, that elgtool.exe writes their PNG, BMP and PAM files and info byte for
# byte as a Linux elgtool on the same zlib (whose tests, libpng reading back, run here first), and
# that the zip holds what it should and runs from where it is unpacked.
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEDEBUG=-all
WINEPREFIX="$(mktemp -d)"
export WINEPREFIX
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
wineboot -i >/dev/null 2>&1  # the prefix, made once before anything is timed or compared

# The PNG writer's zlib backend, which Windows uses, tested on Linux too: elgtool's and the
# writer's tests with libpng reading back, and the real readers (Linux CI otherwise builds with
# libdeflate).
echo "== elgtool with zlib's deflate on Linux"
cmake -S . -B build/zlib -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTIFY_WERROR=ON \
    -DELG_PNG_DEFLATE=zlib >/dev/null
cmake --build build/zlib --target elgtool elgtool_tests png_writer_tests rastify make_reader_cases
ctest --test-dir build/zlib --output-on-failure -j 4 -R '^(Elgtool\.|PngWriter\.|elgtool_readers$)'

echo "== the Windows build, its tests under Wine"
cmake --workflow --preset windows

# Every DLL that a program names must be one of the system's, as Wine lays them out.
system32="$WINEPREFIX/drive_c/windows/system32"
for f in build/windows/rastify.exe build/windows/elgtool.exe build/windows/elg.dll \
         build/windows/tests/rastify_tests.exe build/windows/tests/elgtool_tests.exe; do
    [[ -f "$f" ]] || { echo "$f was not built" >&2; exit 1; }
    for dll in $(x86_64-w64-mingw32-objdump -p "$f" | awk '/DLL Name:/ {print $3}'); do
        if [[ -z "$(find "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ]]; then
            echo "$f needs $dll, which Windows does not have" >&2
            exit 1
        fi
    done
done

# elg.dll exports the elg_ functions and nothing else; the programs export nothing.
exports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
            awk '/^\t\[/ { print $NF }'; }
dll_exports="$(exports build/windows/elg.dll)"
if grep -qv '^elg_' <<<"$dll_exports" || ! grep -qx 'elg_decode' <<<"$dll_exports"; then
    echo "elg.dll must export the elg_ functions and nothing else; it exports:" >&2
    echo "$dll_exports" >&2
    exit 1
fi
for f in rastify.exe elgtool.exe; do
    [[ -z "$(exports "build/windows/$f")" ]] || { echo "$f exports functions" >&2; exit 1; }
done

[[ -x build/default/rastify ]] || cmake --workflow --preset default
work="$(mktemp -d)"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX" "$work"' EXIT
for sample in examples/*.elg; do
    name="$(basename "$sample" .elg)"
    build/default/rastify "$sample" "$work/$name.linux.bmp"
    wine build/windows/rastify.exe "$sample" "$work/$name.windows.bmp"
    cmp "$work/$name.linux.bmp" "$work/$name.windows.bmp"
done
echo "windows: the samples' BMP files are the same as on Linux"

# elgtool.exe against the Linux elgtool on the same zlib, every format, through a Chinese name
# (UTF-8 on the command line, UTF-16 on the disk) and a mirrored output folder.
mkdir -p "$work/elg/図"
cp examples/*.elg "$work/elg/図/"
for format in png bmp bmp5 pam; do
    build/zlib/elgtool decode -q --to "$format" -o "$work/linux-$format/" "$work/elg"
    (cd "$work" && wine "$OLDPWD/build/windows/elgtool.exe" decode -q --to "$format" \
        -o "windows-$format/" elg)
    diff -r "$work/linux-$format" "$work/windows-$format"
done
# And its info lines and JSON (their paths as given, found in the folder walk) as Linux's.
for json in "" --json; do
    (cd "$work" && "$OLDPWD/build/zlib/elgtool" info $json elg >"$work/linux.info" &&
        wine "$OLDPWD/build/windows/elgtool.exe" info $json elg >"$work/windows.info")
    diff "$work/linux.info" "$work/windows.info"
done
echo "windows: elgtool.exe's PNG, BMP, BMP v5 and PAM files, and its info, are the same as on Linux"

echo "== the Windows zip, unpacked and run under Wine"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build/windows/CMakeCache.txt)"
(cd build/windows && cpack -G ZIP >/dev/null)
unzip -q "build/windows/rastify-$version-win64.zip" -d "$work"
unpacked="$work/rastify-$version-win64"
for f in README.txt LICENSE.txt bin/rastify.exe bin/elgtool.exe bin/elg.dll lib/libelg.dll.a \
         lib/libelg.a include/elg/elg.h include/elg/elg_version.h share/man/man3/libelg.3 \
         share/elg/web/elg-viewer.html share/elg/web/index.html share/elg/web/elg.wasm; do
    [[ -f "$unpacked/$f" ]] || { echo "the zip has no $f" >&2; exit 1; }
done
cmp LICENSE "$unpacked/LICENSE.txt"
# Its README says what each file is for: it names every file, or the folder that holds it.
(cd "$unpacked" && find . -type f | sed 's|^\./||') | while read -r f; do
    file="${f//\//\\}" folder="$(dirname "$f" | tr / '\\')\\"
    grep -qF -e "$file" -e "$folder " "$unpacked/README.txt" ||
        { echo "the zip's README.txt says nothing of $file" >&2; exit 1; }
done
# The C example, built against the unpacked header and DLL only, and run beside the DLL.
x86_64-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Wpedantic -Werror -DELG_SHARED \
    -I"$unpacked/include" examples/elg_to_pam.c -L"$unpacked/lib" -lelg \
    -o "$unpacked/bin/elg_to_pam.exe"
[[ "$(x86_64-w64-mingw32-objdump -p "$unpacked/bin/elg_to_pam.exe")" == *"DLL Name: elg.dll"* ]] ||
    { echo "elg_to_pam.exe does not load elg.dll" >&2; exit 1; }
for sample in examples/*.elg; do
    name="$(basename "$sample" .elg)"
    wine "$unpacked/bin/rastify.exe" "$sample" "$work/$name.zip.bmp"
    cmp "$work/$name.linux.bmp" "$work/$name.zip.bmp"
    wine "$unpacked/bin/elg_to_pam.exe" "$sample" "$work/$name.pam"
    python3 .ci/same_pixels.py "$work/$name.pam" "$work/$name.linux.bmp"
done
(cd "$work/elg" && wine "$unpacked/bin/elgtool.exe" decode -q --output-dir "$work/zip-png" "図")
diff -r "$work/linux-png/図" "$work/zip-png"
grep -q ", 32-bit, " <<<"$(wine "$unpacked/bin/elgtool.exe" info "$work/elg/図/badge.elg")" ||
    { echo "the zip's elgtool.exe info says nothing of badge.elg" >&2; exit 1; }
echo "windows zip: its files, rastify.exe, elgtool.exe and the example through elg.dll: as expected"
