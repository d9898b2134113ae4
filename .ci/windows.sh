#!/usr/bin/env bash
# The Windows build: cross-compiled with MinGW-w64 and tested under Wine, in a Wine prefix of its
# own that is removed at the end. Then checks that the programs and the DLL need no DLL beyond
# Windows' own, that elg.dll exports the API only, that rastify.exe writes the samples' BMP files
# byte for byte as on Linux, that elgtool.exe writes their PNG, BMP and PAM files and info byte for
# byte as a Linux elgtool on the same zlib (whose tests, libpng reading back, run here first), that
# elgtool.exe encodes PNG files of every kind into the same ELG files as the Linux build (libspng),
# that WIC finds the codec and Explorer's way finds the thumbnail handler once regsvr32 has
# registered elg_wic.dll, and after the installer; that regsvr32 /u and the uninstaller leave
# nothing behind; and that the zip holds what it should and runs from where it is unpacked.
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
cmake --build build/zlib --target elgtool elgtool_tests png_writer_tests rastify make_reader_cases \
    make_png_cases
ctest --test-dir build/zlib --output-on-failure -j 4 -R '^(Elgtool\.|PngWriter\.|elgtool_readers$)'

echo "== the Windows build, its tests under Wine"
# What a cross build cannot take is said as such, not as a Linux package to install.
configured="$(cmake --preset windows)"
echo "$configured"
for module in "gdk-pixbuf loader" "Qt 5 image plugin" "Qt 6 image plugin"; do
    grep -qF -- "-- $module left out: a Windows build links only libraries built for Windows" <<<"$configured" ||
        { echo "configure says nothing true of the $module" >&2; exit 1; }
done
cmake --workflow --preset windows

# Every DLL that a program names must be one of the system's, as Wine lays them out.
system32="$WINEPREFIX/drive_c/windows/system32"
for f in build/windows/rastify.exe build/windows/elgtool.exe build/windows/elg.dll \
         build/windows/src/wic/elg_wic.dll build/windows/tests/rastify_tests.exe \
         build/windows/tests/elgtool_tests.exe build/windows/tests/wic_tests.exe; do
    [[ -f "$f" ]] || { echo "$f was not built" >&2; exit 1; }
    for dll in $(x86_64-w64-mingw32-objdump -p "$f" | awk '/DLL Name:/ {print $3}'); do
        if [[ -z "$(find "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ]]; then
            echo "$f needs $dll, which Windows does not have" >&2
            exit 1
        fi
    done
done

# No thread_local object with a destructor (their one way in is __cxa_thread_atexit): MinGW-w64's
# emutls frees a thread's storage before libstdc++ runs those destructors as the thread ends.
for f in build/windows/rastify.exe build/windows/elgtool.exe build/windows/elg.dll \
         build/windows/src/wic/elg_wic.dll; do
    if [[ "$(x86_64-w64-mingw32-nm "$f")" == *__cxa_thread_atexit* ]]; then
        echo "$f has a thread_local object with a destructor, run on freed memory" >&2
        exit 1
    fi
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
# The codec exports COM's four entry points and nothing else.
[[ "$(exports build/windows/src/wic/elg_wic.dll | sort | tr '\n' ' ')" == \
   "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ]] ||
    { echo "elg_wic.dll must export the four Dll entry points only" >&2; exit 1; }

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

# PNG input: every colour type and bit depth, tRNS, interlaced, in four sizes (made with libpng),
# and the PNG fuzz seeds, encoded by elgtool.exe (stb_image) into the same ELG files, and refused
# with the same lines, as by the Linux elgtool (libspng).
build/zlib/tests/make_png_cases "$work/png-in"
for seed in fuzz/corpus/png/*; do cp "$seed" "$work/png-in/$(basename "$seed").png"; done
(cd "$work" && "$OLDPWD/build/zlib/elgtool" encode -q --output-dir linux-elg png-in 2>linux-encode.err &&
    wine "$OLDPWD/build/windows/elgtool.exe" encode -q --output-dir windows-elg png-in \
        2>windows-encode.err)
diff -r "$work/linux-elg" "$work/windows-elg"
tr -d '\r' <"$work/windows-encode.err" | diff "$work/linux-encode.err" -
echo "windows: elgtool.exe encodes $(ls "$work/png-in" | wc -l) PNG files into the same ELG files as on Linux"

# And the hostile PNG files that every reader shares (tests/support/hostile_pngs.hpp): the same
# ELG files, warnings, refusals and status, one job at a time so that the lines come in order.
build/zlib/tests/make_png_cases --hostile "$work/png-hostile"
rm "$work"/png-hostile/*.json
encode_hostile() {  # the folder it writes, then the program and its arguments
    local name=$1 status=0
    shift
    (cd "$work" && "$@" encode -j 1 --output-dir "$name-hostile" png-hostile >/dev/null \
        2>"$name-hostile.err") || status=$?
    echo "status $status" >>"$work/$name-hostile.err"
}
encode_hostile linux "$PWD/build/zlib/elgtool"
encode_hostile windows wine "$PWD/build/windows/elgtool.exe"
diff -r "$work/linux-hostile" "$work/windows-hostile"
# The summary line has the run's time.
tr -d '\r' <"$work/windows-hostile.err" | grep -v '^elgtool: ' |
    diff <(grep -v '^elgtool: ' "$work/linux-hostile.err") -
echo "windows: elgtool.exe reads the $(ls "$work/png-hostile" | wc -l) hostile PNG files as on Linux"

# The registry's mentions of the codec, its files and the installer, for "nothing left behind".
ours='rastify|elg_wic|elgfile|image/x-elg|\\\.elg\]|\\\.elg\\|"\.elg"=|b1c8770d|ff9cd684|cfe9f91b|12fc139f'
our_keys() {
    for hive in HKEY_LOCAL_MACHINE HKEY_CURRENT_USER; do
        wine reg export "$hive" "$work/$hive.reg" /y >/dev/null 2>&1
        iconv -f UTF-16 -t UTF-8 "$work/$hive.reg" | tr -d '\r' | grep -i -E "$ours" || true
    done
}
machine_path() {
    wine reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' /v Path |
        tr -d '\r' | awk '/Path/ { $1 = $2 = ""; print substr($0, 3) }'
}

echo "== the WIC codec and thumbnail handler, registered by regsvr32"
[[ -z "$(our_keys)" ]] || { echo "the registry names the codec before it is registered" >&2; exit 1; }
wine regsvr32 /s build/windows/src/wic/elg_wic.dll
wine build/windows/tests/wic_tests.exe --gtest_brief=1
wine regsvr32 /u /s build/windows/src/wic/elg_wic.dll
left="$(our_keys)"
[[ -z "$left" ]] || { echo "regsvr32 /u left in the registry:" >&2; echo "$left" >&2; exit 1; }
echo "windows: WIC and the thumbnail handler after regsvr32; regsvr32 /u leaves no key behind"

echo "== the installer, installed silently and uninstalled in a Wine prefix of its own"
cmake --build build/windows --target setup >/dev/null
setup="build/windows/rastify-$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build/windows/CMakeCache.txt)-win64-setup.exe"
wineserver -k 2>/dev/null || true
system_prefix="$WINEPREFIX"
WINEPREFIX="$work/setup-prefix"
wineboot -i >/dev/null 2>&1
# The user's temporary folder is left out: NSIS's uninstaller leaves its empty working folder
# (~nsuN.tmp) there, and the tests write their files there.
files() { (cd "$WINEPREFIX/drive_c" && find . -path ./users/*/Temp -prune -o -print | sort); }
files >"$work/files-before"
path_before="$(machine_path)"
wine "$setup" /S /PATH
wineserver -w
installed="$WINEPREFIX/drive_c/Program Files/rastify"
for f in bin/rastify.exe bin/elgtool.exe bin/elg.dll bin/elg_wic.dll README.txt LICENSE.txt \
         uninstall.exe doc/elgtool.html doc/rastify.html doc/libelg.html web/index.html \
         web/elg-viewer.html web/elg.wasm; do
    [[ -f "$installed/$f" ]] || { echo "the installer put no $f" >&2; exit 1; }
done
[[ "$(machine_path)" == "$path_before;C:\\Program Files\\rastify\\bin" ]] ||
    { echo "the installer did not put its bin folder on the PATH: $(machine_path)" >&2; exit 1; }
wine reg query 'HKCR\CLSID\{b1c8770d-8cbc-45ad-a790-54f691056e04}\InprocServer32' /ve |
    grep -qF 'C:\Program Files\rastify\bin\elg_wic.dll' ||
    { echo "the installer did not register its elg_wic.dll" >&2; exit 1; }
wine build/windows/tests/wic_tests.exe --gtest_brief=1
# The round trip with the installed commands, found on the PATH as a user's prompt finds them.
cp "$work/png-in/case_100.png" "$work/edited.png"
(cd "$work" && wine cmd /c "elgtool encode -q -o installed.elg edited.png" &&
    wine cmd /c "elgtool decode -q -o installed.png installed.elg")
cmp "$work/installed.elg" "$work/linux-elg/case_100.elg"
wine "$installed/uninstall.exe" /S '_?=C:\Program Files\rastify'
wineserver -w
files >"$work/files-after"
diff "$work/files-before" "$work/files-after" ||
    { echo "the uninstaller left these files" >&2; exit 1; }
left="$(our_keys)"
[[ -z "$left" ]] || { echo "the uninstaller left in the registry:" >&2; echo "$left" >&2; exit 1; }
[[ "$(machine_path)" == "$path_before" ]] ||
    { echo "the uninstaller did not restore the PATH: $(machine_path)" >&2; exit 1; }
wineserver -k 2>/dev/null || true
WINEPREFIX="$system_prefix"
echo "windows: setup.exe /S /PATH installs, registers and works; its uninstaller leaves nothing behind"

echo "== the Windows zip, unpacked and run under Wine"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build/windows/CMakeCache.txt)"
(cd build/windows && cpack -G ZIP >/dev/null)
unzip -q "build/windows/rastify-$version-win64.zip" -d "$work"
unpacked="$work/rastify-$version-win64"
for f in README.txt LICENSE.txt bin/rastify.exe bin/elgtool.exe bin/elg.dll bin/elg_wic.dll \
         lib/libelg.dll.a lib/libelg.a include/elg/elg.h include/elg/elg_version.h \
         doc/rastify.html doc/elgtool.html doc/libelg.html \
         share/elg/web/elg-viewer.html share/elg/web/index.html share/elg/web/elg.wasm; do
    [[ -f "$unpacked/$f" ]] || { echo "the zip has no $f" >&2; exit 1; }
done
[[ ! -e "$unpacked/share/man" ]] || { echo "the zip has man pages in roff" >&2; exit 1; }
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
