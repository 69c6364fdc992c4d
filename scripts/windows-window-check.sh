#!/usr/bin/env bash
# The Win32 window under Wine, driven as the operator drives it: the mouse
# clicks its buttons (xdotool, under the small window manager openbox), a
# file name is typed into its file dialogs, and tests/win32/window_probe.exe
# reads and sets its controls' texts. What the window should show comes from
# tests/window_table.txt, written by hand: every box's and label's place,
# maximum length and text, and the buttons' places, where the mouse clicks.
#
#   bash scripts/windows-window-check.sh [BUILD]
#
# BUILD is the Windows build folder whose window and probe are run
# (build-windows, or build-windows-i686 for the 32-bit ones), with `wine`
# the Wine that runs them. Run by scripts/windows-check.sh and
# scripts/windows32-check.sh, which provide the prefix (WINEPREFIX, Polish
# locale), the X server (DISPLAY), the virtual device at COM12 writing to
# $work/device, and the Linux tools in $host.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${WINEPREFIX:?}" "${DISPLAY:?}" "${work:?}" "${host:?}"
build=${1:-build-windows}

exe=$build/app/win32/kwv3r5n84h-programer.exe
fail() {
  echo "windows window ($build): $*"
  exit 1
}
say() { echo "windows window ($build): $*"; }
source scripts/win32-window.sh
source scripts/wine-prefix.sh

wm=$(start_window_manager "$work")
window=""
trap 'kill $wm 2>/dev/null; [ -n "$window" ] && kill $window 2>/dev/null; true' EXIT
start_probe "$build/tests/window_probe.exe"

# check_layout: every box and label where the table places it, with its
# maximum length and its text, at the window's DPI; of a label, which sizes
# itself to its text, the left and top edges, and at least its width. The table's buttons are
# drawn on the window's surface, not windows: the clicks find them.
check_layout() {
  probe layout >"$work/layout" || fail "the probe cannot read the window: $(cat "$work/layout")"
  awk -F' *[|] *' '
    FNR == NR {
      if ($0 ~ /^#/ || NF < 4) next
      kind[$1] = $2; place[$1] = $3; length_[$1] = $4; text[$1] = $5
      if ($2 == "edit" || $2 == "label" || $2 == "status") wanted[$1] = 1
      next
    }
    {
      name = $1; seen[name] = 1
      if (!(name in kind)) { print name ": not in the table"; next }
      class = tolower($2)
      if ((kind[name] == "edit") != (class == "edit") || (kind[name] != "edit" && class != "static")) {
        print name ": a " class " window, the table has a " kind[name]; next
      }
      split($3, got, " "); split(place[name], want, " ")
      if (kind[name] == "label") {
        if (got[1] != want[1] || got[2] != want[2])
          print name ": at left top " got[1] " " got[2] ", the table has " want[1] " " want[2]
        if (got[3] < want[3]) print name ": " got[3] " wide, narrower than the table has it, " want[3]
      } else if ($3 != place[name]) {
        print name ": at " $3 ", the table has " place[name]
      }
      if ($4 != length_[name]) print name ": maximum length " $4 ", the table has " length_[name]
      if ($5 != text[name]) print name ": shows \"" $5 "\", the table has \"" text[name] "\""
    }
    END { for (name in wanted) if (!(name in seen)) print name ": missing from the window" }
  ' tests/window_table.txt "$work/layout" >"$work/layout-wrong"
  [ ! -s "$work/layout-wrong" ] || fail "the window is not as tests/window_table.txt has it:
$(cat "$work/layout-wrong")"
}

# away: the mouse on a label, where the window shows no tooltip, so that
# the next control it rests on shows its own afresh.
away() {
  local x y
  read -r x y < <(point_of Label2)
  move_to "$x" "$y"
  for _ in $(seq 100); do probe tip >/dev/null || break; sleep 0.1; done
}

# tip_of NAME: the mouse comes from a label to rest on a control; prints the
# text of the tooltip that shows, or fails when none does.
tip_of() {
  local x y text
  read -r x y < <(point_of "$1")
  away
  move_to "$x" "$y"
  for _ in $(seq 100); do
    text=$(probe tip) && {
      away
      echo "$text"
      return 0
    }
    sleep 0.1
  done
  return 1
}

# no_tip_of NAME: the mouse rests on a control, and no tooltip shows.
no_tip_of() {
  local x y
  read -r x y < <(point_of "$1")
  away
  move_to "$x" "$y"
  probe no-tip || return
  away
}

# eventually COMMAND...: runs COMMAND until it succeeds, for up to a minute
# (what is read off the screen follows the window's state a paint later);
# prints its last output and returns its last status.
eventually() {
  local out status
  for _ in $(seq 600); do
    status=0
    out=$("$@") || status=$?
    [ "$status" -eq 0 ] && break
    sleep 0.1
  done
  printf '%s\n' "$out"
  return "$status"
}

# ink_is BOX COLOUR: prints how BOX's text is drawn ("red 12 14": its
# colour, and the first and last character struck through, or "- -");
# succeeds when its colour is COLOUR.
ink_is() {
  local ink
  ink=$(probe ink "$1") || return
  echo "$ink"
  [ "${ink%% *}" = "$2" ]
}

# click_into NAME: a click with the mouse into a box, which takes the focus.
click_into() {
  local x y
  read -r x y < <(point_of "$1")
  move_to "$x" "$y"
  xdotool click 1
  # The mouse away, so that no tooltip covers the box.
  away
  for _ in $(seq 100); do
    [[ "$(probe focus)" == "$1 "* ]] && return 0
    sleep 0.1
  done
  return 1
}

# The widest numbers the address and correction boxes take; fails unless
# each shows whole.
widest_numbers() {
  probe set Edit26 255
  probe set Edit30 255
  for box in Edit27 Edit28 Edit29 Edit31 Edit32 Edit33; do probe set "$box" -128; done
  probe fits Edit26 Edit30 Edit27 Edit28 Edit29 Edit31 Edit32 Edit33
}

# The start state.
wine "$exe" 2>"$work/window.log" &
window=$!
probe wait || fail "the window did not appear"
check_layout
[ "$(probe size)" = "761 373" ] || fail "the client area is $(probe size)"
[ "$(probe focus)" = "Edit1 0 2" ] || fail "at start the focus is '$(probe focus)', not Edit1 with 88 selected"
probe fits || fail "a box does not show its start text whole"
say "every box and label at its place with its maximum length and start text, as tests/window_table.txt has them, every start text shown whole; '...' on the status line; Edit1 focused with its text selected"

# bold_arrows: the 21 ">" are drawn bold: strokes of two pixels and more,
# so that a row of the caption holds at least two and a half of its green
# pixels on average (a stroke of one pixel, drawn as thin as regular,
# holds fewer than two).
bold_arrows() {
  local n rows pixels
  for n in $(seq 1 23); do
    [ "$n" = 19 ] || [ "$n" = 21 ] && continue
    read -r rows pixels < <(probe caption "SpeedButton$n") || return
    [ $((2 * pixels)) -ge $((5 * rows)) ] || {
      echo "SpeedButton$n: its '>' has $pixels green pixels in $rows rows"
      return 1
    }
  done
}
arrows=$(eventually bold_arrows) || fail "a '>' is not drawn bold: $arrows"
say "the 21 '>' are drawn bold"

received=$(device_frames "$work/device")

# Every sending button, clicked where the table places it, sends the frame
# kwvctl gives for the same boxes (the window's start texts, device address
# 7).
set_port COM12 || fail "the port box cannot be set"
probe set Edit26 7
for button in $(seq 1 23); do
  status=$(click "SpeedButton$button")
  [ "$status" = "Wysłano ramke z danymi" ] || fail "SpeedButton$button: status '$status'"
  expected=$("$host/kwvctl" --dry-run --address 7 "SpeedButton$button")
  received=$((received + 1))
  frame=$(device_frame "$work/device" "$received")
  [ "$frame" = "$expected" ] || fail "SpeedButton$button sent '$frame', expected '$expected'"
done
say "all 23 sending buttons, clicked where the table places them, send kwvctl's frames through COM12 and say 'Wysłano ramke z danymi'"
[ "$(probe focus)" = "Edit1 0 2" ] || fail "after the clicks the focus is '$(probe focus)', not still in Edit1"
say "the clicks leave the focus where it was, in Edit1"

# Tab goes round the boxes in the order of their numbers, both ways, and
# Enter and Escape start nothing.
probe set Label1 "-"
xdotool key --delay 50 shift+Tab
focus=$(wait_for "Edit43 0 24" focus) || fail "Shift+Tab from Edit1 went to '$focus'"
xdotool key --delay 50 Tab Tab
focus=$(wait_for "Edit2 0 1" focus) || fail "Tab, Tab from Edit43 went to '$focus'"
# Enter and Escape, then a key whose answer shows that both were handled.
xdotool key --delay 50 Return Escape Tab
focus=$(wait_for "Edit3 0 12" focus) || fail "Tab from Edit2 went to '$focus'"
[ "$(probe get Label1)" = "-" ] && [ "$(probe get Edit2)" = 8 ] || fail "Enter or Escape did something"
say "Tab and Shift+Tab go round the boxes, selecting each text; Enter and Escape start nothing"

# A character Windows-1250 cannot hold becomes "?" as it is typed: "a" on
# the keyboard, then the characters that the X server's layout has no key
# for, as the keys' characters, through the window's queue.
xdotool type --delay 50 "a"
typed=$(wait_for "a" get Edit3) || fail "'a' typed over Edit3's selected text gave '$typed'"
probe type "πż€"
typed=$(wait_for "a?ż€" get Edit3) || fail "'aπż€' typed into Edit3 gave '$typed'"
say "'aπż€' typed gives 'a?ż€' (π is not in Windows-1250)"

# A Polish text arrives as Windows-1250 bytes.
probe set Edit3 "Łódź żółw"
click SpeedButton2 >/dev/null
received=$((received + 1))
frame=$(device_frame "$work/device" "$received")
[ "$frame" = "$("$host/kwvctl" --dry-run --address 7 SpeedButton2 "Edit3=Łódź żółw")" ] &&
  [[ "$frame" == *"A3 F3 64 9F 20 BF F3 B3 77"* ]] || fail "'Łódź żółw' went out as '$frame'"
[[ "$(probe focus)" == "Edit3 "* ]] || fail "after a click from Edit3 the focus is '$(probe focus)'"
say "'Łódź żółw' goes out as Windows-1250 bytes A3 F3 64 9F 20 BF F3 B3 77, the focus stays in Edit3"

# Ctrl+Enter in a box presses the button that sends it: a field row's box
# its row's ">", a configuration box "Zapisz EEPROM >"; the focus stays.
# Of the boxes they read, only Edit3 holds other than its start text.
for case in Edit3:SpeedButton2:Edit3=Łódź\ żółw Edit23:SpeedButton17 Edit36:SpeedButton19; do
  IFS=: read -r box button typed <<<"$case"
  click_into "$box" || fail "a click into $box left the focus in '$(probe focus)'"
  probe set Label1 "-"
  xdotool key ctrl+Return
  status=$(wait_for "Wysłano ramke z danymi" get Label1) || fail "Ctrl+Enter in $box: status '$status'"
  received=$((received + 1))
  frame=$(device_frame "$work/device" "$received")
  [ "$frame" = "$("$host/kwvctl" --dry-run --address 7 "$button" ${typed:+"$typed"})" ] ||
    fail "Ctrl+Enter in $box sent '$frame', not the frame of $button"
  [[ "$(probe focus)" == "$box "* ]] || fail "after Ctrl+Enter in $box the focus is '$(probe focus)'"
done
# In the port and address boxes it starts nothing; Tab after it shows that
# it was handled.
sent=$(device_frames "$work/device")
click_into Edit26 || fail "a click into Edit26 left the focus in '$(probe focus)'"
xdotool key ctrl+Return Tab
focus=$(wait_for "Edit27 0 1" focus) || fail "Tab from Edit26 went to '$focus'"
xdotool key shift+Tab shift+Tab
focus=$(wait_for "Edit25 0 5" focus) || fail "Shift+Tab from Edit27 twice went to '$focus'"
xdotool key ctrl+Return Tab
focus=$(wait_for "Edit26 0 1" focus) || fail "Tab from Edit25 went to '$focus'"
[ "$(probe get Label1)" = "Wysłano ramke z danymi" ] && [ "$(device_frames "$work/device")" -eq "$sent" ] ||
  fail "Ctrl+Enter in the port or address box sent something"
say "Ctrl+Enter sends from Edit3, Edit23 and Edit36 what their buttons send, the focus staying; in the port and address boxes it starts nothing"

# Each button's tooltip names its key; "Auto Test" has none.
for case in SpeedButton24:Ctrl+S SpeedButton25:Ctrl+O SpeedButton2:Ctrl+Enter SpeedButton19:Ctrl+Enter; do
  tip=$(tip_of "${case%%:*}") || fail "${case%%:*} shows no tooltip"
  [[ "$tip" == *"${case#*:}"* ]] || fail "the tooltip of ${case%%:*} is '$tip'"
done
no_tip_of SpeedButton21 || fail "'Auto Test' has a tooltip"
say "the buttons' tooltips name Ctrl+S, Ctrl+O and Ctrl+Enter; 'Auto Test' has none"

# A number box whose text will not go out as typed is red and its tooltip
# says what goes out; as soon as the text goes out as typed, neither.
while IFS=' ' read -r box text hint; do
  probe set "$box" "$text"
  if [ -n "$hint" ]; then
    ink=$(eventually ink_is "$box" red) || fail "'$text' in $box is drawn '$ink', not red"
    tip=$(tip_of "$box") || fail "'$text' in $box shows no tooltip"
    [ "$tip" = "$hint" ] || fail "the tooltip of '$text' in $box is '$tip', not '$hint'"
  else
    ink=$(eventually ink_is "$box" black) || fail "'$text' in $box is drawn '$ink', not black"
    no_tip_of "$box" || fail "'$text' in $box has a tooltip"
  fi
done <<'CASES'
Edit26 5a wysłane zostanie: 1
Edit26 300 wysłane zostanie: 44
Edit26 255
Edit30 x wysłane zostanie: 1
Edit27 -129 wysłane zostanie: 127
Edit27 -128
CASES
widest_numbers || fail "'255' or '-128' does not show whole"
say "'5a', '300', 'x', '-129' red with what goes out in their tooltips; '255' and '-128' black, without one, and whole"

# The send still goes, and the status line's tooltip says why it went
# otherwise than typed; after a send as typed it has nothing to say.
probe set Edit26 5a
status=$(click SpeedButton20)
received=$((received + 1))
frame=$(device_frame "$work/device" "$received")
[ "$status" = "Wysłano ramke z danymi" ] &&
  [ "$frame" = "$("$host/kwvctl" --dry-run --address 1 SpeedButton20)" ] ||
  fail "'5a' in Edit26: '$status', frame '$frame'"
tip=$(tip_of Label1) || fail "the status line shows no tooltip after '5a' went out as 1"
[ "$tip" = "address '5a' sent as 1" ] || fail "the status line's tooltip is '$tip'"
probe set Edit26 7
click SpeedButton20 >/dev/null
received=$((received + 1))
frame=$(device_frame "$work/device" "$received")
no_tip_of Label1 || fail "the status line has a tooltip after a send as typed"
say "'5a' in Edit26 goes out as address 1, and the status line's tooltip says so; after a send as typed it says nothing"

# A text put into a box by the program or a paste shows its start; the text
# stays whole.
probe set Edit35 "NazwaBardzoDlugaKanalu1"
[ "$(probe first Edit35)" = 0 ] || fail "a long text set into Edit35 shows from character $(probe first Edit35)"
probe set Edit35 ""
probe clip "Bardzo dlugi t"
click_into Edit35 || fail "a click into Edit35 left the focus in '$(probe focus)'"
xdotool key ctrl+v
pasted=$(wait_for "Bardzo dlugi t" get Edit35) || fail "the paste into Edit35 gave '$pasted'"
[ "$(probe first Edit35)" = 0 ] || fail "a pasted text shows from character $(probe first Edit35)"
# Scrolled to its end, the characters the frame does not carry are struck
# through, and only they.
xdotool key End
ink=$(wait_for "black 12 14" ink Edit35) || fail "'Bardzo dlugi t' scrolled to its end is drawn '$ink'"
xdotool key Home
ink=$(wait_for "black - -" ink Edit35) || fail "'Bardzo dlugi t' at its start is drawn '$ink'"
say "a text set or pasted shows its start, whole; the characters after the twelfth that goes out are struck through"
# The boxes the save below writes, as they started.
probe set Edit35 Temperatura2
for box in Edit27 Edit28 Edit29 Edit31 Edit32 Edit33; do probe set "$box" 0; done

# A port that is not there.
set_port COM99 || fail "the port box cannot be set"
status=$(click SpeedButton1)
[ "$status" = "Nie można otworzyc portu" ] || fail "COM99: status '$status'"
[ "$(device_frames "$work/device")" -eq "$received" ] || fail "COM99: something reached COM12"
tip=$(tip_of Label1) || fail "COM99: the status line shows no tooltip"
[[ "$tip" == *COM99* ]] || fail "COM99: the status line's tooltip is '$tip'"
say "a port that does not open gives 'Nie można otworzyc portu', and the status line's tooltip why: '$tip'"

# A file name typed into a file dialog, read back from its box and
# confirmed with Enter; the dialog is gone before the next click.
through_dialog() {
  local title x y name
  probe set Label1 "-"
  read -r x y < <(point_of "$1")
  move_to "$x" "$y"
  xdotool click 1
  title=$(probe dialog) || fail "$1 opened no dialog ready for a name: $title"
  xdotool type --delay 20 "$2"
  name=$(wait_for "$2" dialog-text) || fail "'$2' typed into the dialog of $1 gave '$name'"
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
say "the save dialog writes site.kwv byte for byte as the Linux window does"

# The load puts a file's values into the boxes.
"$host/kwvctl" save "$work/other.kwv" new-address=9 "t2.name=Żuraw" "info=Hala 2" >/dev/null
status=$(through_dialog SpeedButton25 "$winwork\\other.kwv")
[ "$status" = "Odczytano dane do pliku ..." ] || fail "load: status '$status'"
[ "$(probe get Edit30)" = 9 ] && [ "$(probe get Edit35)" = "Żuraw" ] &&
  [ "$(probe get Edit43)" = "Hala 2" ] && [ "$(probe get Edit34)" = "Temperatura1" ] ||
  fail "the load gave $(probe get Edit30) / $(probe get Edit35) / $(probe get Edit43)"
say "the open dialog loads a .kwv file into the boxes"

# Ctrl+S and Ctrl+O, in a box, open the save and the load dialog; a long
# name loaded shows its start, and stays whole.
"$host/kwvctl" save "$work/long.kwv" "t1.name=NazwaBardzoDlugaKanalu1" >/dev/null
click_into Edit3 || fail "a click into Edit3 left the focus in '$(probe focus)'"
probe set Label1 "-"
xdotool key ctrl+s
saving=$(probe dialog) || fail "Ctrl+S opened no dialog ready for a name: $saving"
xdotool key Escape
probe no-dialog || fail "the dialog of Ctrl+S ('$saving') stays open"
[ "$(probe get Label1)" = "-" ] || fail "the cancelled dialog of Ctrl+S said '$(probe get Label1)'"
xdotool key ctrl+o
loading=$(probe dialog) || fail "Ctrl+O opened no dialog ready for a name: $loading"
[ "$loading" != "$saving" ] || fail "Ctrl+S and Ctrl+O both opened '$loading'"
# The name it opens with, the last one loaded, replaced.
xdotool key Home shift+End
xdotool type --delay 20 "$winwork\\long.kwv"
name=$(wait_for "$winwork\\long.kwv" dialog-text) || fail "the name typed into the dialog of Ctrl+O gave '$name'"
xdotool key Return
probe no-dialog || fail "the dialog of Ctrl+O ('$loading') stays open"
[ "$(probe get Label1)" = "Odczytano dane do pliku ..." ] || fail "Ctrl+O: status '$(probe get Label1)'"
[ "$(probe get Edit34)" = NazwaBardzoDlugaKanalu1 ] && [ "$(probe first Edit34)" = 0 ] ||
  fail "the long name loaded is '$(probe get Edit34)', shown from character $(probe first Edit34)"
say "Ctrl+S opens '$saving', Ctrl+O '$loading'; a long name loaded shows its start, whole"

# The close: Alt+F4 ends the program with exit code 0.
close_window "$window" || fail "Alt+F4 did not close the window"
window=""
[ "$window_code" -eq 0 ] || fail "the window ended with exit code $window_code"
say "Alt+F4 closes the window with exit code 0"

# At 144 dpi the window and all in it are half as large again, in the
# table's places, every start text still shows whole, and a click lands on
# its button.
desktop='HKCU\Control Panel\Desktop'
wine reg add "$desktop" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
wine "$exe" 2>>"$work/window.log" &
window=$!
probe wait || fail "the window did not appear at 144 dpi"
[ "$(probe size)" = "1142 560" ] || fail "at 144 dpi the client area is $(probe size)"
check_layout
probe fits || fail "at 144 dpi a box does not show its start text whole"
widest_numbers || fail "at 144 dpi '255' or '-128' does not show whole"
probe set Edit35 NazwaBardzoDlugaKanalu1
[ "$(probe first Edit35)" = 0 ] || fail "at 144 dpi a long text shows from character $(probe first Edit35)"
probe set Edit26 5a
ink=$(eventually ink_is Edit26 red) || fail "at 144 dpi '5a' in Edit26 is drawn '$ink'"
arrows=$(eventually bold_arrows) || fail "at 144 dpi a '>' is not drawn bold: $arrows"
set_port COM12 || fail "the port box cannot be set"
probe set Edit26 7
status=$(click SpeedButton21)
received=$((received + 1))
frame=$(device_frame "$work/device" "$received")
[ "$status" = "Wysłano ramke z danymi" ] &&
  [ "$frame" = "$("$host/kwvctl" --dry-run --address 7 SpeedButton21)" ] ||
  fail "at 144 dpi 'Auto Test' gave '$status'"
close_window "$window" || fail "Alt+F4 did not close the window at 144 dpi"
window=""
[ "$window_code" -eq 0 ] || fail "at 144 dpi the window ended with exit code $window_code"
wine reg delete "$desktop" /v LogPixels /f >/dev/null
say "at 144 dpi the client area is 1142 x 560, every box and label at the table's place, every start text, '255' and '-128' whole, a long text's start shown, '5a' red, the '>' bold, and a click lands"
