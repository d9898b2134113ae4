#!/usr/bin/env bash
# The Windows build: cross-compiled with MinGW-w64 and tested under Wine, in a Wine prefix of its
# own that is removed at the end. Then checks that the programs and the DLL need no DLL beyond
# Windows' own, that elg.dll exports the API only, that rastify.exe writes the samples' BMP files
# byte for byte as on Linux, and that the zip holds what it should and runs from where it is
# unpacked.
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEDEBUG=-all
WINEPREFIX="$(mktemp -d)"
export WINEPREFIX
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
wineboot -i >/dev/null 2>&1  # the prefix, made once before anything is timed or compared

cmake --workflow --preset windows

# Every DLL that a program names must be one of the system's, as Wine lays them out.
system32="$WINEPREFIX/drive_c/windows/system32"
for f in build/windows/rastify.exe build/windows/elg.dll build/windows/tests/rastify_tests.exe; do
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
[[ -z "$(exports build/windows/rastify.exe)" ]] || { echo "rastify.exe exports functions" >&2; exit 1; }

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

echo "== the Windows zip, unpacked and run under Wine"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build/windows/CMakeCache.txt)"
(cd build/windows && cpack -G ZIP >/dev/null)
unzip -q "build/windows/rastify-$version-win64.zip" -d "$work"
unpacked="$work/rastify-$version-win64"
for f in README.txt bin/rastify.exe bin/elg.dll lib/libelg.dll.a lib/libelg.a include/elg/elg.h \
         include/elg/elg_version.h; do
    [[ -f "$unpacked/$f" ]] || { echo "the zip has no $f" >&2; exit 1; }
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
echo "windows zip: its files, rastify.exe and the example through elg.dll: all as expected"
