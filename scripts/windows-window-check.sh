#!/usr/bin/env bash
# The Win32 window under Wine, driven as the operator drives it: the mouse
# clicks its buttons (xdotool, under the small window manager openbox), a
# file name is typed into its file dialogs, and tests/win32/window_probe.exe
# reads and sets its controls' texts. Run by scripts/windows-check.sh, which
# provides the prefix (WINEPREFIX, Polish locale), the X server (DISPLAY),
# the virtual device at COM12 writing to $work/device, and the Linux tools
# in $host.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${WINEPREFIX:?}" "${DISPLAY:?}" "${work:?}" "${host:?}"

exe=build-windows/app/win32/kwv3r5n84h-programer.exe
probe() { wine build-windows/tests/window_probe.exe "$@"; }
fail() {
  echo "windows window: $*"
  exit 1
}
source scripts/win32-window.sh
source scripts/wine-prefix.sh

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
window=""
trap 'kill $wm 2>/dev/null; [ -n "$window" ] && kill $window 2>/dev/null; true' EXIT

# The start state.
wine "$exe" 2>"$work/window.log" &
window=$!
probe wait || fail "the window did not appear"
probe start || fail "the boxes do not show their start texts"
[ "$(probe get Label1)" = "..." ] || fail "the status line starts with '$(probe get Label1)'"
[ "$(probe focus)" = "Edit1 0 2" ] || fail "at start the focus is '$(probe focus)', not Edit1 with 88 selected"
echo "windows window: starts with the start texts, '...', and Edit1 focused with its text selected"

received=$(wc -l <"$work/device")

# Every sending button, clicked, sends the frame kwvctl gives for the same
# boxes (the window's start texts, device address 7).
probe set Edit25 COM12
probe set Edit26 7
for button in $(seq 1 23); do
  status=$(click "SpeedButton$button")
  [ "$status" = "Wysłano ramke z danymi" ] || fail "SpeedButton$button: status '$status'"
  expected=$("$host/kwvctl" --dry-run --address 7 "SpeedButton$button")
  next_frame
  [ "$frame" = "$expected" ] || fail "SpeedButton$button sent '$frame', expected '$expected'"
done
echo "windows window: all 23 sending buttons, clicked, send kwvctl's frames through COM12 and say 'Wysłano ramke z danymi'"
[ "$(probe focus)" = "Edit1 0 2" ] || fail "after the clicks the focus is '$(probe focus)', not still in Edit1"
echo "windows window: the clicks leave the focus where it was, in Edit1"

# Tab goes round the boxes in the order of their numbers, both ways, and
# Enter and Escape start nothing.
probe set Label1 "-"
xdotool key --delay 50 shift+Tab
[ "$(probe focus)" = "Edit43 0 24" ] || fail "Shift+Tab from Edit1 went to '$(probe focus)'"
xdotool key --delay 50 Tab Tab
[ "$(probe focus)" = "Edit2 0 1" ] || fail "Tab, Tab from Edit43 went to '$(probe focus)'"
xdotool key --delay 50 Return Escape
[ "$(probe get Label1)" = "-" ] && [ "$(probe get Edit2)" = 8 ] || fail "Enter or Escape did something"
echo "windows window: Tab and Shift+Tab go round the boxes, selecting each text; Enter and Escape start nothing"

# A character Windows-1250 cannot hold becomes "?" as it is typed.
xdotool key --delay 50 Tab
xdotool type --delay 50 "añż€"
[ "$(probe get Edit3)" = "a?ż€" ] || fail "'añż€' typed into Edit3 gave '$(probe get Edit3)'"
echo "windows window: 'añż€' typed gives 'a?ż€' (ñ is not in Windows-1250)"

# A Polish text arrives as Windows-1250 bytes.
probe set Edit3 "Łódź żółw"
click SpeedButton2 >/dev/null
next_frame
[ "$frame" = "$("$host/kwvctl" --dry-run --address 7 SpeedButton2 "Edit3=Łódź żółw")" ] &&
  [[ "$frame" == *"A3 F3 64 9F 20 BF F3 B3 77"* ]] || fail "'Łódź żółw' went out as '$frame'"
[[ "$(probe focus)" == "Edit3 "* ]] || fail "after a click from Edit3 the focus is '$(probe focus)'"
echo "windows window: 'Łódź żółw' goes out as Windows-1250 bytes A3 F3 64 9F 20 BF F3 B3 77, the focus stays in Edit3"

# A port that is not there.
probe set Edit25 COM99
status=$(click SpeedButton1)
[ "$status" = "Nie można otworzyc portu" ] || fail "COM99: status '$status'"
[ "$(wc -l <"$work/device")" -eq "$received" ] || fail "COM99: something reached COM12"
echo "windows window: a port that does not open gives 'Nie można otworzyc portu'"

# A file name typed into a file dialog and confirmed with Enter; the
# dialog is gone before the next click.
through_dialog() {
  local title
  probe set Label1 "-"
  read -r x y < <(probe point "$1")
  xdotool mousemove --sync "$x" "$y" click 1
  title=$(probe dialog) || fail "$1 opened no dialog"
  xdotool type --delay 20 "$2"
  xdotool key Return
  probe no-dialog || fail "the dialog of $1 ('$title') stays open"
  probe get Label1
}

# The save writes what the Linux tools write for the same boxes; the
# extension is added to a name typed without one.
winwork="Z:$(echo "$work" | tr / '\\')"
probe set Edit30 7
probe set Edit34 "Kocioł"
status=$(through_dialog SpeedButton24 "$winwork\\site")
[ "$status" = "Zapisano dane do pliku ..." ] || fail "save: status '$status'"
"$host/kwvctl" save "$work/linux.kwv" new-address=7 "t1.name=Kocioł" >/dev/null
cmp -s "$work/site.kwv" "$work/linux.kwv" || fail "the saved file differs from the Linux tools' $(od -c "$work/site.kwv" | head)"
echo "windows window: the save dialog writes site.kwv byte for byte as the Linux window does"

# The load puts a file's values into the boxes.
"$host/kwvctl" save "$work/other.kwv" new-address=9 "t2.name=Żuraw" "info=Hala 2" >/dev/null
status=$(through_dialog SpeedButton25 "$winwork\\other.kwv")
[ "$status" = "Odczytano dane do pliku ..." ] || fail "load: status '$status'"
[ "$(probe get Edit30)" = 9 ] && [ "$(probe get Edit35)" = "Żuraw" ] &&
  [ "$(probe get Edit43)" = "Hala 2" ] && [ "$(probe get Edit34)" = "Temperatura1" ] ||
  fail "the load gave $(probe get Edit30) / $(probe get Edit35) / $(probe get Edit43)"
echo "windows window: the open dialog loads a .kwv file into the boxes"

# The close: Alt+F4 ends the program with exit code 0.
probe fits || fail "a box does not show its start text whole"
close_window "$window" || fail "Alt+F4 did not close the window"
window=""
[ "$window_code" -eq 0 ] || fail "the window ended with exit code $window_code"
echo "windows window: every box shows its start text whole; Alt+F4 closes the window with exit code 0"

# At 144 dpi the window and all in it are half as large again, every start
# text still shows whole, and a click on a button lands on it.
desktop='HKCU\Control Panel\Desktop'
wine reg add "$desktop" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
wine "$exe" 2>>"$work/window.log" &
window=$!
probe wait || fail "the window did not appear at 144 dpi"
[ "$(probe size)" = "1142 560" ] || fail "at 144 dpi the client area is $(probe size)"
probe fits || fail "at 144 dpi a box does not show its start text whole"
probe set Edit25 COM12
probe set Edit26 7
status=$(click SpeedButton21)
next_frame
[ "$status" = "Wysłano ramke z danymi" ] &&
  [ "$frame" = "$("$host/kwvctl" --dry-run --address 7 SpeedButton21)" ] ||
  fail "at 144 dpi 'Auto Test' gave '$status'"
close_window "$window" || fail "Alt+F4 did not close the window at 144 dpi"
window=""
[ "$window_code" -eq 0 ] || fail "at 144 dpi the window ended with exit code $window_code"
wine reg delete "$desktop" /v LogPixels /f >/dev/null
echo "windows window: at 144 dpi the client area is 1142 x 560, every start text shows whole, and a click lands"
