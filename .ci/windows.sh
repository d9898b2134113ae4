#!/usr/bin/env bash
# The Windows build: cross-compiled with MinGW-w64 and tested under Wine, in a Wine prefix of its
# own that is removed at the end. Then checks that the programs and the DLL need no DLL beyond
# Windows' own, and that rastify.exe writes the samples' BMP files byte for byte as on Linux.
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
