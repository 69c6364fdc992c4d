#!/usr/bin/env bash
# The Windows programs proven under Wine: installs what is missing,
# cross-compiles the window, kwvctl and the test suites with mingw-w64, runs
# the suites under Wine in a fresh private prefix, and then, end to end,
# maps a pseudo-terminal (the virtual device's) as the COM port COM12 and
# checks at the Linux end the bytes of every sending button sent by
# kwvctl.exe, and a save and load of a .kwv file through kwvctl.exe; last,
# scripts/windows-window-check.sh drives the window itself with the mouse.
#
# The shipped programs are 32-bit (build-windows-i686/); here they are built
# and their imports checked, and this check runs the 64-bit build
# (build-windows/), from the same sources, under the system's Wine.
# scripts/windows32-check.sh runs the 32-bit ones.
set -euo pipefail
cd "$(dirname "$0")/.."
# --window-runs N: the window check N times in a row (to show it steady).
window_runs=1
if [ "${1:-}" = --window-runs ]; then window_runs=${2:?--window-runs takes a number}; fi

# Wine takes its code page from the Polish locale: Windows-1250.
bash scripts/install-deps.sh windows --polish-locale

# The Windows programs and suites, and the Linux kwvctl and kwvsim that
# give the expected frames and stand for the device.
source scripts/windows-build.sh
windows_build x64
windows_build x86 kwv3r5n84h-programer kwvctl
host=$(host_tools)

# The shipped 32-bit programs: PE32, and nothing to import beyond Windows'
# own DLLs (the runtime is linked in).
for exe in build-windows-i686/app/win32/kwv3r5n84h-programer.exe build-windows-i686/tools/kwvctl.exe; do
  file "$exe" | grep -q 'PE32 executable.*Intel 80386' || { file "$exe"; exit 1; }
  foreign=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' |
    grep -viE '^(kernel32|user32|gdi32|advapi32|msvcrt|setupapi|cfgmgr32|shell32|ole32|comctl32)\.dll$' || true)
  [ -z "$foreign" ] || { echo "windows: $exe needs $foreign"; exit 1; }
done
echo "windows: the 32-bit kwv3r5n84h-programer.exe and kwvctl.exe import only Windows' own DLLs"

# A fresh private prefix under the Polish locale, on an X server of its own.
export WINEPREFIX="$PWD/build-windows/wineprefix" WINEDEBUG=-all LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8
work=$(mktemp -d)
sim="" xserver=""
source scripts/wine-prefix.sh
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null
  wine_prefix_stop
  [ -n "$xserver" ] && kill "$xserver" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source scripts/win32-window.sh
read -r xserver DISPLAY < <(start_x_server "$work")
export DISPLAY
# COM12, the virtual device's pseudo-terminal, is the only port there is.
rm -rf "$WINEPREFIX"
wine_prefix_start "$WINEPREFIX" "$work/com12"

for suite in link_test config_test text_test; do
  if ! wine "build-windows/tests/$suite.exe" >"$work/$suite.log" 2>&1; then
    cat "$work/$suite.log"
    echo "windows: $suite.exe FAILED under Wine"
    exit 1
  fi
  echo "windows: $suite.exe passes its $(grep -o 'PASSED  \] [0-9]*' "$work/$suite.log" | grep -o '[0-9]*$') tests under Wine"
done

# COM12 is the virtual device's pseudo-terminal (a name from COM10 on opens
# only as \\.\COM12, which the port layer uses).
sim=$(device_start "$host/kwvsim" "$work/com12" "$work/device")
received=$(device_frames "$work/device")
for button in $(seq 1 23); do
  expected=$("$host/kwvctl" --dry-run "SpeedButton$button")
  wine build-windows/tools/kwvctl.exe --port COM12 "SpeedButton$button" >"$work/out" 2>&1 || {
    cat "$work/out"
    echo "windows: kwvctl.exe SpeedButton$button failed"
    exit 1
  }
  received=$((received + 1))
  frame=$(device_frame "$work/device" "$received")
  if [ "$frame" != "$expected" ]; then
    echo "windows: SpeedButton$button sent '$frame' through COM12, expected '$expected'"
    exit 1
  fi
done
echo "windows: all 23 sending buttons arrive byte-exact through the Wine port COM12"

# COM1, which Wine would give this machine's own first serial port, leads
# nowhere.
if wine build-windows/tools/kwvctl.exe --port COM1 eeprom >"$work/out" 2>"$work/err"; then
  echo "windows: kwvctl.exe sent to COM1, which leads to no port here"
  exit 1
fi
echo "windows: COM1 leads nowhere: $(tr -d '\r' <"$work/err")"

# A port that is not there: the reason, from the system's error code.
if wine build-windows/tools/kwvctl.exe --port COM99 eeprom >"$work/out" 2>"$work/err"; then
  echo "windows: kwvctl.exe sent to COM99, which is not there"
  exit 1
fi
grep -q 'cannot open \\\\.\\COM99: no such port' "$work/err" || {
  cat "$work/err"
  exit 1
}
echo "windows: kwvctl.exe says why COM99 does not open: $(tr -d '\r' <"$work/err")"

# Windows' own ways to ask for the help.
for option in '/?' '-?'; do
  wine build-windows/tools/kwvctl.exe "$option" 2>&1 | tr -d '\r' >"$work/out" || {
    cat "$work/out"
    echo "windows: kwvctl.exe $option failed"
    exit 1
  }
  grep -q '^Usage:' "$work/out" && grep -q 'kwvctl \[OPTIONS\] ACTION' "$work/out" || {
    cat "$work/out"
    echo "windows: kwvctl.exe $option shows no help"
    exit 1
  }
done
echo "windows: kwvctl.exe /? and -? show the help"

# A save and a load of a .kwv file, with Polish letters on both sides.
file="$work/site.kwv"
wine build-windows/tools/kwvctl.exe save "Z:$file" new-address=7 "t1.name=Kocioł" >"$work/out"
grep -q "^Zapisano dane do pliku" "$work/out" || { cat "$work/out"; exit 1; }
printf '[EEPROM]\r\nAdres=7\r\nInfo=123456789012345678901234\r\nTemperatura1=Kocio\xb3\r\n' >"$work/head"
if ! cmp -s -n "$(wc -c <"$work/head")" "$work/head" "$file"; then
  echo "windows: the saved file does not begin as expected:"
  od -c "$file" | head
  exit 1
fi
# Windows ends the lines it prints with CR LF.
wine build-windows/tools/kwvctl.exe load "Z:$file" | tr -d '\r' >"$work/out"
grep -q "^Edit34=Kocioł$" "$work/out" && grep -q "^Edit30=7$" "$work/out" || {
  cat "$work/out"
  echo "windows: the load did not give the saved boxes back"
  exit 1
}
echo "windows: kwvctl.exe saves and loads a .kwv file (Windows-1250, CR LF) byte-exact"

export host work
for run in $(seq "$window_runs"); do
  run_started=$(date +%s)
  bash scripts/windows-window-check.sh build-windows
  [ "$window_runs" -eq 1 ] ||
    echo "windows: window check $run of $window_runs passed in $(($(date +%s) - run_started)) s"
done
