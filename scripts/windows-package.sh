#!/usr/bin/env bash
# The Windows setup program and the portable zip, built here with mingw-w64
# and NSIS into build-package-windows/:
#   kwv3r5n84h-programer-VERSION-setup.exe        the shipped 32-bit setup
#   kwv3r5n84h-programer-VERSION-windows.zip      the shipped 32-bit zip
#   kwv3r5n84h-programer-VERSION-x64-setup.exe    the same, 64-bit
#   kwv3r5n84h-programer-VERSION-x64-windows.zip
# The 64-bit pair is made from the same script with the x86_64 programs; it
# is what the setup cases of tests/system install and run under Wine,
# since this machine's kernel runs no 32-bit program. The version is the one
# CMake gives the project, and so are the application's name, publisher
# and copyright line.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh windows windows-package

out=build-package-windows
rm -rf "$out"
mkdir -p "$out/texts"

# The programs, 32-bit and 64-bit, in the Windows checks' build folders.
source scripts/windows-build.sh
declare -A build=([x86]=$(windows_build_folder x86) [amd64]=$(windows_build_folder x64))
windows_build x86 kwv3r5n84h-programer kwvctl
windows_build x64 kwv3r5n84h-programer kwvctl
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
title=$(sed -n 's/^KWV_TITLE:INTERNAL=//p' build-windows/CMakeCache.txt)
publisher=$(sed -n 's/^KWV_PUBLISHER:INTERNAL=//p' build-windows/CMakeCache.txt)
copyright=$(sed -n 's/^KWV_COPYRIGHT:INTERNAL=//p' build-windows/CMakeCache.txt)
[ -n "$version" ] && [ -n "$title" ] && [ -n "$publisher" ] && [ -n "$copyright" ] ||
  { echo "windows: no version, name, publisher or copyright in build-windows" >&2 && exit 1; }

# The Windows users' own short README and licence, in the setup's language,
# as Windows text: CR LF, and a UTF-8 mark so that Notepad and the setup's
# licence page read the Polish letters. The README has lines for the setup
# ("[setup] ") and for the zip ("[zip] ") alone: each gets its own.
windows_text() { # SOURCE KEEP DROP
  { printf '\xEF\xBB\xBF'; sed -e "/^\[$3\] /d" -e "s/^\[$2\] //" -e 's/$/\r/' "$1"; }
}
mkdir -p "$out/texts/setup" "$out/texts/zip"
for kind in setup zip; do
  other=$([ $kind = setup ] && echo zip || echo setup)
  windows_text packaging/windows/README.txt $kind $other >"$out/texts/$kind/README.txt"
  windows_text packaging/windows/copyright.txt $kind $other >"$out/texts/$kind/copyright.txt"
done

declare -A suffix=([x86]="" [amd64]="-x64")
declare -A strip=([x86]=i686-w64-mingw32-strip [amd64]=x86_64-w64-mingw32-strip)
for arch in x86 amd64; do
  name="kwv3r5n84h-programer-$version${suffix[$arch]}"
  # What is installed and zipped: the programs, stripped, and the texts.
  files="$out/$arch/kwv3r5n84h-programer-$version"
  mkdir -p "$files"
  for exe in app/win32/kwv3r5n84h-programer.exe tools/kwvctl.exe; do
    "${strip[$arch]}" -o "$files/${exe##*/}" "${build[$arch]}/$exe"
  done
  cp "$out/texts/setup/README.txt" "$out/texts/setup/copyright.txt" "$files/"
  makensis -V2 -DPRODUCT="$title" -DVERSION="$version" -DPUBLISHER="$publisher" \
    -DCOPYRIGHT="$copyright" -DARCH=$arch -DFILES="$PWD/$files" \
    -DICON="$PWD/${build[$arch]}/app/win32/kwv3r5n84h-programer.ico" -DOUTFILE="$PWD/$out/$name-setup.exe" \
    packaging/windows/kwv3r5n84h-programer.nsi
  cp "$out/texts/zip/README.txt" "$out/texts/zip/copyright.txt" "$files/"
  (cd "$out/$arch" && zip -qX -r "../$name-windows.zip" "kwv3r5n84h-programer-$version")
  echo "windows: $out/$name-setup.exe and $out/$name-windows.zip"
done
