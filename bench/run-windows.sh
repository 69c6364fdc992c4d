#!/usr/bin/env bash
# The Win32 window's start-up under Wine, side by side with the floor (a
# Win32 window of the same size with one EDIT box and one STATIC label) and
# with the floor that has as many EDIT boxes as the window: exec to the
# window mapped, and peak memory, with the wineserver running.
# Called by bench/run.sh once build/bench/startup_bench is built; uses the
# x86_64 Windows build (build-windows/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows
source scripts/windows-build.sh
windows_build x64 kwv3r5n84h-programer floor_boxes_win32 floor_window_win32

tmp=$(mktemp -d)
export WINEPREFIX="$tmp/prefix" WINEDEBUG=-all LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8
trap 'wineserver -k 2>/dev/null || true; rm -rf "$tmp"' EXIT
# Each program through a script that becomes it, so that the bench sees the
# Windows process itself.
programs=(app/win32/kwv3r5n84h-programer bench/floor_boxes_win32 bench/floor_window_win32)
for program in "${programs[@]}"; do
  exe=build-windows/$program.exe
  name=$(basename "$exe" .exe)
  printf '#!/bin/sh\nexec wine %q\n' "$PWD/$exe" >"$tmp/$name"
  chmod +x "$tmp/$name"
done

export work="$tmp"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -euo pipefail
  trap "wineserver -k 2>/dev/null || true" EXIT
  python3 tests/system/wine.py "$WINEPREFIX" -- \
    build/bench/startup_bench "$work/kwv3r5n84h-programer" "$work/floor_boxes_win32" \
    "$work/floor_window_win32"
'
