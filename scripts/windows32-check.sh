#!/usr/bin/env bash
# The shipped 32-bit Windows programs proven under a 32-bit Wine, which
# scripts/wine32.sh makes (emulated by qemu where the kernel runs no 32-bit
# program), in a fresh 32-bit prefix under the Polish locale where COM12 is
# the virtual device's pseudo-terminal and no other COM port leads anywhere:
#
# - the i686 suites of the text layer, the device link and the
#   configuration file pass;
# - the i686 kwvctl.exe gives byte for byte what the x86_64 one gives (under
#   the 64-bit Wine) for every action with the start texts and for a table
#   of hard texts: its frames, its warnings and its exit status; and its
#   frames arrive through COM12 as it prints them;
# - the i686 window passes scripts/windows-window-check.sh, the same check
#   as the 64-bit one;
# - the shipped 32-bit setup installs silently, its window sends the
#   configuration frame through COM12, and its uninstall leaves nothing of
#   ours (scripts/windows-package-check.sh x86).
#
# Every step checks its own outputs, and the script fails with a message
# that says which.
set -euo pipefail
cd "$(dirname "$0")/.."
# --window-runs N: the window check N times in a row (to show it steady).
window_runs=1
if [ "${1:-}" = --window-runs ]; then window_runs=${2:?--window-runs takes a number}; fi
started=$(date +%s)
took() { echo "$(($(date +%s) - started)) s"; }
fail() {
  echo "windows 32-bit: $*"
  exit 1
}

bash scripts/install-deps.sh windows windows-package --polish-locale
bash scripts/wine32.sh
echo "windows 32-bit: the 32-bit Wine is ready after $(took)"

# The programs, the suites and the probe, 32-bit; the x86_64 kwvctl.exe to
# compare with; the Linux kwvctl and kwvsim that give the expected frames
# and stand for the device.
source scripts/windows-build.sh
windows_build x86
windows_build x64 kwvctl
host=$(host_tools)
for exe in build-windows-i686/app/win32/kwv3r5n84h-programer.exe build-windows-i686/tools/kwvctl.exe \
  build-windows-i686/tests/window_probe.exe; do
  file "$exe" | grep -q 'PE32 executable.*Intel 80386' || fail "$(file "$exe")"
done
echo "windows 32-bit: built after $(took)"

export LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 WINEDEBUG=-all
work=$(mktemp -d)
sim="" xserver="" prefix64="$work/prefix64"
source scripts/wine-prefix.sh
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null
  WINEPREFIX="$prefix64" wineserver -k 2>/dev/null || true
  wine_prefix_stop
  [ -n "$xserver" ] && kill "$xserver" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export PATH="$PWD/build-wine32/bin:$PATH" WINEARCH=win32
source scripts/win32-window.sh
read -r xserver DISPLAY < <(start_x_server "$work")
export DISPLAY

# A fresh 32-bit prefix.
export WINEPREFIX="$PWD/build-windows-i686/wineprefix"
rm -rf "$WINEPREFIX"
wine_prefix_start "$WINEPREFIX" "$work/com12" || fail "the 32-bit prefix is not as it must be"
wine cmd /c 'echo %PROCESSOR_ARCHITECTURE%' | tr -d '\r' >"$work/arch"
[ "$(cat "$work/arch")" = x86 ] || fail "the prefix runs programs as '$(cat "$work/arch")', not x86"
echo "windows 32-bit: a fresh 32-bit prefix whose only COM port is COM12, after $(took)"

for suite in text_test link_test config_test; do
  if ! wine "build-windows-i686/tests/$suite.exe" >"$work/$suite.log" 2>&1; then
    cat "$work/$suite.log"
    fail "$suite.exe FAILED"
  fi
  passed=$(grep -o 'PASSED  \] [0-9]*' "$work/$suite.log" | grep -o '[0-9]*$') ||
    fail "$suite.exe printed no result: $(tail -5 "$work/$suite.log")"
  echo "windows 32-bit: the i686 $suite.exe passes its $passed tests"
done
echo "windows 32-bit: suites done after $(took)"

# kwvctl.exe, i686 and x86_64, on the same command lines. The x86_64 one
# runs in a 64-bit prefix of its own under the system's Wine.
(PATH=${PATH#*:} WINEARCH=win64 wine_prefix_start "$prefix64") ||
  fail "no 64-bit prefix for the x86_64 kwvctl.exe"
# One case a line, its arguments separated by "|": every button's action
# with the start texts, then hard texts (the blank after the last "7" is
# part of its text).
cases=$(for button in $(seq 1 23); do echo "--dry-run|--address|7|SpeedButton$button"; done)
cases+="
--dry-run|row1.text|row1.text=Łódź żółw
--dry-run|header.text|header.text=ĄĆĘŁŃÓŚŹŻąćęłńóśźż
--dry-run|eeprom|t1.name=Kocioł|t2.name=Żuraw|info=Zażółć gęślą jaźń
--dry-run|row2.text|row2.text=añπ€😀
--dry-run|eeprom|t3.name=日本語|info=Ελληνικά
--dry-run|row3.text|row3.text=ABCDEFGHIJKLMNOPQRSTUVWXYZ
--dry-run|eeprom|t4.name=Temperatura1234567|info=123456789012345678901234567890
--dry-run|header.number|header.number=1234567890
--dry-run|row4.digits|row4.pair=123|row4.single=x
--dry-run|eeprom|new-address=300|t5.correction=200|t6.correction=-129
--dry-run|--address|0|row5.number|address=300|row5.number=-1
--dry-run|eeprom|new-address=12a|t1.correction=7 
--strict|--dry-run|eeprom|new-address=256
--dry-run|--address|256|eeprom"
# run_case WINE EXE CASE: the exit status, standard output and standard
# error of one run.
run_case() {
  local -a args
  local status=0
  IFS='|' read -r -a args <<<"$3"
  "$1" "$2" "${args[@]}" >"$work/out" 2>"$work/err" || status=$?
  echo "status $status"
  cat "$work/out" "$work/err"
}
n=0
while IFS= read -r line; do
  n=$((n + 1))
  got=$(run_case wine build-windows-i686/tools/kwvctl.exe "$line")
  want=$(WINEPREFIX="$prefix64" WINEARCH=win64 run_case /usr/bin/wine build-windows/tools/kwvctl.exe "$line")
  [ "$got" = "$want" ] || {
    diff <(echo "$want") <(echo "$got") | head -20
    fail "kwvctl.exe $line: the i686 build differs from the x86_64 build (above)"
  }
  echo "$got" >>"$work/identical"
done <<<"$cases"
frames=$(grep -c '^[0-9A-F][0-9A-F] ' "$work/identical")
warnings=$(grep -c 'warning' "$work/identical")
[ "$frames" -ge 31 ] && [ "$warnings" -ge 10 ] ||
  fail "the cases gave only $frames frames and $warnings warnings"
echo "windows 32-bit: the i686 kwvctl.exe prints byte for byte what the x86_64 one does in $n runs ($frames frames, $warnings warnings, exit statuses): every action with the start texts, Polish letters, characters outside Windows-1250, over-long texts and numbers that do not fit"

# Through COM12, a field send and the configuration frame with Polish
# letters arrive as the dry run printed them.
sim=$(device_start "$host/kwvsim" "$work/com12" "$work/device")
received=$(device_frames "$work/device")
for line in "row1.text|row1.text=Łódź żółw" "eeprom|t1.name=Kocioł|info=Zażółć gęślą jaźń"; do
  IFS='|' read -r -a args <<<"$line"
  expected=$(wine build-windows-i686/tools/kwvctl.exe --dry-run "${args[@]}" | tr -d '\r')
  wine build-windows-i686/tools/kwvctl.exe --port COM12 "${args[@]}" >"$work/out" 2>&1 ||
    fail "kwvctl.exe ${args[*]} through COM12: $(cat "$work/out")"
  received=$((received + 1))
  frame=$(device_frame "$work/device" "$received")
  [ "$frame" = "$expected" ] || fail "COM12 received '$frame', the dry run printed '$expected'"
done
if wine build-windows-i686/tools/kwvctl.exe --port COM1 eeprom >"$work/out" 2>&1; then
  fail "kwvctl.exe sent to COM1, which leads to no port here"
fi
echo "windows 32-bit: kwvctl.exe's frames arrive through COM12 as its dry run prints them; COM1 leads nowhere ($(tr -d '\r' <"$work/out")), after $(took)"

# The i686 window through the same check as the 64-bit one.
export host work
for run in $(seq "$window_runs"); do
  run_started=$(date +%s)
  bash scripts/windows-window-check.sh build-windows-i686
  [ "$window_runs" -eq 1 ] ||
    echo "windows 32-bit: window check $run of $window_runs passed in $(($(date +%s) - run_started)) s"
done
echo "windows 32-bit: window check done after $(took)"
kill "$sim" 2>/dev/null
sim=""
wine_prefix_stop

# The shipped 32-bit setup, installed, used and removed; made again unless
# it is newer than the programs it holds.
setup=$(find build-package-windows -maxdepth 1 -name 'kwv3r5n84h-programer-*-setup.exe' \
  ! -name '*-x64-setup.exe' 2>/dev/null | head -1)
if [ -z "$setup" ] || [ build-windows-i686/app/win32/kwv3r5n84h-programer.exe -nt "$setup" ] ||
  [ build-windows-i686/tools/kwvctl.exe -nt "$setup" ]; then
  bash scripts/windows-package.sh >/dev/null
fi
bash scripts/windows-package-check.sh x86
echo "windows 32-bit: all proven in $(took)"
