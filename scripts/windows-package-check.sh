#!/usr/bin/env bash
# The setup program and the zip of scripts/windows-package.sh, proven under
# Wine as a Windows user meets them, in a fresh prefix in which no COM port
# leads to a serial port of this machine and COM12 is the virtual device's
# pseudo-terminal.
#
#   bash scripts/windows-package-check.sh [x64 | x86]
#
# x64 (the default): the 64-bit setup and zip under the system's Wine,
# every step below. x86: the shipped 32-bit setup in a 32-bit prefix, with
# the 32-bit Wine of scripts/wine32.sh first on PATH (scripts/windows32-check.sh
# runs it so): the silent install, its entry and shortcut, the installed
# window and the uninstall; the rest is the same NSIS script and its logic,
# proven with x64.
#
# Silent install; the shortcut and the uninstall entry point at the
# installed programs; the installed window starts and sends a frame when
# clicked; the installed kwvctl.exe prints its version, lists
# COM12, sends through it, shows Polish letters in a console under a Polish
# locale (read off the screen of `wine cmd` in a pseudo-terminal) and leaves
# the console's code page as it was; silent uninstall, waited for, leaves no
# file, shortcut or registry key of the install and no other file of the
# prefix changed; the zip unpacks and its kwvctl.exe gives the
# configuration frame; /AddToPath adds the folder to the user's PATH and the
# uninstall takes it off; /AllUsers installs for all users and its uninstall
# removes that too. The installed README.txt and copyright.txt are the
# Windows users' Polish texts of packaging/windows, and the setup, run as a
# user runs it, shows the Polish copyright text on its licence page.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-x64}
case $arch in
  x64) suffix=-x64 ;;
  x86) suffix="" ;;
  *) echo "windows: no package for '$arch' (x64 or x86)" && exit 2 ;;
esac
bash scripts/install-deps.sh windows windows-package --polish-locale

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
setup="$PWD/build-package-windows/kwv3r5n84h-programer-$version$suffix-setup.exe"
zip="$PWD/build-package-windows/kwv3r5n84h-programer-$version$suffix-windows.zip"
# The Linux kwvctl gives the expected frames, kwvsim stands for the device;
# the helper finds the window's controls.
source scripts/windows-build.sh
build=$(windows_build_folder "$arch")
host=$(host_tools)
windows_build "$arch" window_probe

source scripts/wine-prefix.sh
work=$(mktemp -d)
sim=""
tmux=(tmux -L "kwv-console-$$")
xserver="" wm="" window=""
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null
  [ -n "$window" ] && kill "$window" 2>/dev/null
  "${tmux[@]}" kill-server 2>/dev/null || true
  wine_prefix_stop
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xserver" ] && kill "$xserver" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "windows ($arch): $*"
  exit 1
}

# Wine makes no menu entries in the home folder for the shortcut.
export WINEDLLOVERRIDES="winemenubuilder.exe=d" LC_ALL=C.UTF-8
unset DISPLAY
prefix="$PWD/$build/package-prefix"
[ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
rm -rf "$prefix"
wine_prefix_start "$prefix" "$work/com12"
sim=$(device_start "$host/kwvsim" "$work/com12" "$work/device")
received=$(device_frames "$work/device")

# Every file of the prefix with its size and time (but the drive links and
# the registry's own files), and the registry's software and environment
# keys (but Wine's own, which its desktop keeps, and the theme's colours
# and metrics, which Wine writes when the prefix's first window shows).
listing() {
  (cd "$WINEPREFIX" && find . -path ./dosdevices -prune -o -type f ! -name '*.reg' \
    -printf '%p %s %T@\n' | sort)
  local hive
  for hive in 'HKCU\Software' 'HKCU\Environment' 'HKLM\Software'; do
    rm -f "$work/hive.reg"
    if ! wine reg export "$hive" "$work/hive.reg" /y >/dev/null 2>&1; then
      echo "no $hive"
      continue
    fi
    iconv -f UTF-16 -t UTF-8 "$work/hive.reg" | tr -d '\r' |
      awk '/^\[/ { wine = index($0, "\\Software\\Wine") || index($0, "\\ThemeManager") } !wine'
  done
}
unix() { wine winepath -u "$1" 2>/dev/null; }

listing >"$work/before"
user_path() {
  { wine reg query 'HKCU\Environment' /v Path 2>/dev/null || true; } | tr -d '\r' |
    awk '$1 == "Path" { sub(/^ *Path +REG_[A-Z_]+ +/, ""); print }'
}
user_path_before=$(user_path)

# --- Silent install, per user: the setup returns when it is done.
wine "$setup" /S || fail "the setup failed"
local_app_data=$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')
programs_win="$local_app_data\\Programs\\KWV3R5N84H Programer"
programs=$(unix "$programs_win")
for f in kwv3r5n84h-programer.exe kwvctl.exe README.txt copyright.txt uninstall.exe; do
  [ -f "$programs/$f" ] || fail "the setup did not install $f in $programs"
done
echo "windows ($arch): the setup installs silently per user in $programs_win"

# The texts are the Windows users' own, in the setup's language: the
# installed README.txt and copyright.txt are those of packaging/windows/ as
# Windows text (a UTF-8 mark, CR LF), not the Linux README or the Debian
# copyright file.
windows_text() {
  printf '\xEF\xBB\xBF'
  sed 's/$/\r/' "packaging/windows/$1"
}
for text in README.txt copyright.txt; do
  cmp -s "$programs/$text" <(windows_text "$text") ||
    fail "the installed $text is not packaging/windows/$text: $(head -c 300 "$programs/$text")"
done
echo "windows ($arch): README.txt and copyright.txt installed are the Polish texts of packaging/windows"

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\kwv3r5n84h-programer'
wine reg query "$key" | tr -d '\r' >"$work/entry" || fail "no uninstall entry"
value() { awk -v name="$1" '$1 == name { sub(/^ *[^ ]+ +REG_[A-Z_]+ +/, ""); print }' "$work/entry"; }
[ "$(value DisplayName)" = "KWV3R5N84H Programer" ] || fail "DisplayName: $(value DisplayName)"
[ "$(value DisplayVersion)" = "$version" ] || fail "DisplayVersion: $(value DisplayVersion)"
[ -n "$(value Publisher)" ] || fail "no Publisher"
[ "$(value DisplayIcon)" = "$programs_win\\kwv3r5n84h-programer.exe,0" ] ||
  fail "DisplayIcon: $(value DisplayIcon)"
[ "$(value UninstallString)" = "\"$programs_win\\uninstall.exe\" /CurrentUser" ] ||
  fail "UninstallString: $(value UninstallString)"
quiet=$(value QuietUninstallString)
[ "$quiet" = "\"$programs_win\\uninstall.exe\" /CurrentUser /S" ] ||
  fail "QuietUninstallString: $quiet"
# The size in KiB of the installed files (rounded per file or in all).
size=$(($(value EstimatedSize)))
bytes=$(($(find "$programs" -type f -printf '%s+')0))
[ $((bytes / 1024 - size)) -le 5 ] && [ $((size - bytes / 1024)) -le 5 ] ||
  fail "EstimatedSize is $size KiB, the files hold $bytes bytes"
echo "windows ($arch): the uninstall entry names the program, version $version, its icon and the silent uninstall"

shortcut=$(unix "$(wine cmd /c echo %APPDATA% | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs\\KWV3R5N84H Programer.lnk")
[ -f "$shortcut" ] || fail "no Start-menu shortcut at $shortcut"
grep -aq "KWV3R5N84H Programer\\\\kwv3r5n84h-programer.exe" "$shortcut" ||
  fail "the shortcut does not lead to the installed window"
echo "windows ($arch): the Start-menu shortcut \"KWV3R5N84H Programer\" leads to the installed window"
[ "$(user_path)" = "$user_path_before" ] ||
  fail "the setup changed the user's PATH without being asked"

# --- The installed kwvctl.exe (the 64-bit one; the 32-bit one is compared
# byte for byte with it by scripts/windows32-check.sh).
if [ "$arch" = x64 ]; then
kwvctl="$programs/kwvctl.exe"
wine "$kwvctl" --version | tr -d '\r' >"$work/out"
grep -qx "kwvctl $version (KWV3R5N84H Programer)" "$work/out" || fail "--version: $(cat "$work/out")"
echo "windows ($arch): the installed kwvctl.exe --version says $(cat "$work/out")"

wine "$kwvctl" --help | tr -d '\r' >"$work/help"
grep -qF -- '\\.\COM12' "$work/help" && grep -q -- '--port COM3' "$work/help" &&
  grep -q 0xC000013A "$work/help" || fail "--help does not show Windows ports and status"
! grep -Eq '/dev/|by-id|SIG(HUP|TERM)' "$work/help" || fail "--help on Windows speaks of Linux"
echo "windows ($arch): --help shows Windows port names, Ctrl+C's status and Windows examples"

wine "$kwvctl" --list-ports | tr -d '\r' | cut -f1 >"$work/out"
[ "$(cat "$work/out")" = "$(printf 'name\nCOM12')" ] || fail "--list-ports gave '$(cat "$work/out")', not its header and COM12 alone"
echo "windows ($arch): --list-ports finds COM12, which Wine lists in SERIALCOMM"

# The port by the names a Windows user gives it.
for port in 'COM12:' '\\.\COM12'; do
  wine "$kwvctl" --port "$port" eeprom >/dev/null || fail "--port $port did not send"
  received=$((received + 1))
  frame=$(device_frame "$work/device" "$received")
  [ "$frame" = "$("$host/kwvctl" --dry-run eeprom)" ] || fail "--port $port sent '$frame'"
done
echo "windows ($arch): COM12: and \\\\.\\COM12 both send through COM12"

# Ctrl+C (SIGINT reaches a Wine program as Ctrl+C), once the run is under
# way, ends it after the frame in progress, with Windows' status for it
# (0xC000013A; Wine passes on its last byte).
wine "$kwvctl" --dry-run --repeat 100000000 eeprom >"$work/frames" &
running=$!
for _ in $(seq 100); do [ -s "$work/frames" ] && break; sleep 0.1; done
# The process started here is the program's own: Wine runs it in place.
kill -INT "$running"
status=0
wait $running || status=$?
[ $status -eq $((0xC000013A & 0xFF)) ] || fail "after Ctrl+C kwvctl.exe ended with $status"
[ "$(tail -n 1 "$work/frames" | tr -d '\r')" = "$("$host/kwvctl" --dry-run eeprom)" ] ||
  fail "after Ctrl+C the last frame printed was cut: $(tail -c 80 "$work/frames")"
echo "windows ($arch): Ctrl+C stops kwvctl.exe after $(wc -l <"$work/frames") whole frames, with 0xC000013A"

# A console as a Windows user has it: `wine cmd` in a pseudo-terminal under
# a Polish locale (code pages 1250 and 852). A configuration file with
# Polish letters (Windows-1250), one name too long for its field, so that
# the warning shows them too; the console's output code page before and
# after; a send through COM12 with its status line on the console and once
# into a file (UTF-8 there).
x86_64-w64-mingw32-g++-posix -O2 -static -o "$work/console_code_page.exe" \
  tests/support/console_code_page.cpp
printf '[EEPROM]\r\nTemperatura1=Kocio\xb3_\xb3\xf3d\x9f_\xbf\xf3\xb3w\r\n' >"$work/site.kwv"
w=$(wine winepath -w "$work" 2>/dev/null | tr -d '\r')
printf '%s\r\n' '@echo off' \
  "$w\\console_code_page.exe" \
  "\"$programs_win\\kwvctl.exe\" --port COM12 --load $w\\site.kwv eeprom" \
  "\"$programs_win\\kwvctl.exe\" -q load $w\\site.kwv" \
  "\"$programs_win\\kwvctl.exe\" --port COM12 --load $w\\site.kwv eeprom > $w\\redirected.txt" \
  "$w\\console_code_page.exe" \
  'echo console-check-done' >"$work/console.bat"
"${tmux[@]}" new-session -d -x 200 -y 50 \
  "env LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 wine cmd /c '$w\\console.bat'; sleep 600"
for _ in $(seq 100); do
  "${tmux[@]}" capture-pane -p -J >"$work/screen"
  grep -q console-check-done "$work/screen" && break
  sleep 0.2
done
grep -q console-check-done "$work/screen" || { cat "$work/screen"; fail "the console run did not end"; }
expected=$("$host/kwvctl" --dry-run --load "$work/site.kwv" eeprom 2>/dev/null)
for n in 1 2; do
  received=$((received + 1))
  frame=$(device_frame "$work/device" "$received")
  [ "$frame" = "$expected" ] || fail "send $n through COM12 was '$frame', not the configuration frame"
done
pages=$(grep -Ex '[0-9]+' "$work/screen" | sort -u)
{
  grep -qF 'kwvctl: warning: t1.name holds 16 characters; its field takes 12, so "Kocioł_łódź_" is sent' "$work/screen" &&
    grep -qx 'Wysłano ramke z danymi' "$work/screen" &&
    grep -qx 'Edit34=Kocioł_łódź_żółw' "$work/screen"
} || { cat "$work/screen"; fail "the console does not show the Polish letters"; }
[ "$(echo "$pages" | wc -l)" -eq 1 ] && [ "$pages" != 65001 ] ||
  { cat "$work/screen"; fail "the console's code page changed: $pages"; }
[ "$(cat "$work/redirected.txt")" = "Wysłano ramke z danymi"$'\r' ] ||
  fail "redirected status line: $(od -c "$work/redirected.txt" | head -3)"
echo "windows ($arch): a Polish console shows kwvctl.exe's Polish letters and keeps its code page $pages; redirected output is UTF-8"
fi

# --- The installed window, started from where the shortcut leads, on an X
# server of its own: its port box set to COM12 and "Zapisz EEPROM >"
# clicked with the mouse, it sends the configuration frame through COM12.
# tests/win32/window_probe.exe finds the window's controls.
source scripts/win32-window.sh
read -r xserver DISPLAY < <(start_x_server "$work")
export DISPLAY
wm=$(start_window_manager "$work")
start_probe "$build/tests/window_probe.exe"
wine "$programs/kwv3r5n84h-programer.exe" >/dev/null 2>&1 &
window=$!
probe wait || fail "the installed window did not appear"
set_port COM12 || fail "the installed window's port box cannot be set"
status=$(click SpeedButton19)
[ "$status" = "Wysłano ramke z danymi" ] || fail "the installed window's send said '$status'"
received=$((received + 1))
frame=$(device_frame "$work/device" "$received")
[ "$frame" = "$("$host/kwvctl" --dry-run eeprom)" ] ||
  fail "the installed window did not send the configuration frame"
close_window "$window" || fail "Alt+F4 did not close the installed window"
window=""
[ "$window_code" -eq 0 ] || fail "the installed window ended with $window_code"
echo "windows ($arch): the installed window starts, sends the configuration frame through COM12 on a click and closes"

# --- Silent uninstall as Windows' list of programs starts it: the
# uninstaller copies itself to the temporary folder, starts the copy and
# returns; the copy's end is waited for. Windows deletes that copy at its
# next start, as NSIS asks it to: Wine's restart (wineboot -r) does it.
# uninstall QUIET_UNINSTALL_STRING FOLDER
uninstall() {
  local exe
  exe=$(unix "$(echo "$1" | cut -d'"' -f2)")
  # shellcheck disable=SC2046
  wine "$exe" $(echo "$1" | cut -d'"' -f3)
  for _ in $(seq 150); do
    [ ! -e "$2" ] && ! pgrep -f '~nsu[^ ]*\.tmp.Un' >/dev/null && break
    sleep 0.2
  done
  ! pgrep -f '~nsu[^ ]*\.tmp.Un' >/dev/null || fail "the uninstaller did not end"
}
uninstall "$quiet" "$programs"
wine wineboot -r >/dev/null 2>&1
[ ! -e "$programs" ] || fail "the uninstaller left $programs: $(ls "$programs")"
[ ! -e "$shortcut" ] || fail "the uninstaller left the shortcut"
! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstaller left the uninstall entry"
listing >"$work/after"
diff "$work/before" "$work/after" >"$work/changed" ||
  { cat "$work/changed"; fail "install and uninstall changed other files of the prefix"; }
echo "windows ($arch): the silent uninstall removes the programs, the shortcut and the entry, and nothing else of the prefix changed ($(grep -c '^\./' "$work/before") files and the registry compared)"

[ "$arch" = x64 ] || exit 0

# --- The zip: unpacked anywhere, it runs from its folder.
mkdir "$work/unzipped"
unzip -q "$zip" -d "$work/unzipped"
folder="$work/unzipped/kwv3r5n84h-programer-$version"
[ "$(ls "$folder" | tr '\n' ' ')" = "README.txt copyright.txt kwv3r5n84h-programer.exe kwvctl.exe " ] ||
  fail "the zip holds $(ls "$folder")"
got=$(wine "$folder/kwvctl.exe" --dry-run eeprom | tr -d '\r')
[ "$got" = "$("$host/kwvctl" --dry-run eeprom)" ] || fail "the zip's kwvctl.exe gave '$got'"
listing >"$work/after"
diff "$work/before" "$work/after" >"$work/changed" ||
  { cat "$work/changed"; fail "the zip's program wrote in the prefix"; }
echo "windows ($arch): the zip's kwvctl.exe --dry-run eeprom gives the configuration frame and writes nothing outside its folder"

# --- The PATH box, ticked for a silent install by /AddToPath: the folder
# goes after what the user's PATH holds, and the uninstaller takes it out.
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\tools' /f >/dev/null
wine "$setup" /S /AddToPath || fail "the setup with /AddToPath failed"
[ "$(user_path)" = "C:\tools;$programs_win" ] || fail "PATH after /AddToPath: $(user_path)"
uninstall "$quiet" "$programs"
[ "$(user_path)" = 'C:\tools' ] || fail "PATH after the uninstall: $(user_path)"
echo "windows ($arch): /AddToPath puts kwvctl.exe's folder on the user's PATH, and the uninstall takes it off"

# --- For all users, as an administrator asks with /AllUsers: Program
# Files, the entry in HKLM, the shortcut in the common Start menu; and all
# of it removed again.
wine "$setup" /S /AllUsers || fail "the setup with /AllUsers failed"
machine_win="$(wine cmd /c echo %ProgramFiles% | tr -d '\r')\\KWV3R5N84H Programer"
machine=$(unix "$machine_win")
[ -f "$machine/kwvctl.exe" ] || fail "/AllUsers did not install in $machine_win"
machine_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\kwv3r5n84h-programer'
wine reg query "$machine_key" | tr -d '\r' >"$work/entry" || fail "no uninstall entry in HKLM"
machine_quiet=$(value QuietUninstallString)
[ "$machine_quiet" = "\"$machine_win\\uninstall.exe\" /AllUsers /S" ] ||
  fail "QuietUninstallString: $machine_quiet"
common_shortcut=$(unix "$(wine cmd /c echo %ProgramData% | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs\\KWV3R5N84H Programer.lnk")
[ -f "$common_shortcut" ] || fail "no shortcut in the common Start menu"
! wine reg query "$key" >/dev/null 2>&1 || fail "/AllUsers wrote a per-user entry"
uninstall "$machine_quiet" "$machine"
[ ! -e "$machine" ] && [ ! -e "$common_shortcut" ] || fail "the uninstall for all users left files"
! wine reg query "$machine_key" >/dev/null 2>&1 || fail "the uninstall for all users left its entry"
echo "windows ($arch): /AllUsers installs in $machine_win with its entry in HKLM and the shortcut for all users, and its uninstall removes them"

# --- The setup as a user runs it: the page after the welcome shows the
# licence, the Polish copyright text; cancelled there, it ends.
setup_title="Instalator KWV3R5N84H Programer"
wine "$setup" >/dev/null 2>&1 &
shown=$!
probe text-in "$setup_title" Button >/dev/null || fail "the setup's welcome page did not show"
xdotool search --sync --name "^$setup_title" windowactivate --sync
xdotool key Return
licence=$(probe text-in "$setup_title" RichEdit20W) || fail "the setup shows no licence: $licence"
[ "$(printf '%s\n' "$licence" | sed 's/\r$//; s/\r/\n/g')" = "$(cat packaging/windows/copyright.txt)" ] ||
  fail "the setup's licence page shows: $licence"
# Cancel, and yes to the question whether to leave.
xdotool key Escape
sleep 1
xdotool key Return
for _ in $(seq 100); do kill -0 "$shown" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$shown" 2>/dev/null || fail "the cancelled setup did not end"
wait "$shown" || true
echo "windows ($arch): the setup's licence page shows the Polish copyright text of packaging/windows"
