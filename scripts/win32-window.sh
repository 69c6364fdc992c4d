# Sourced by the Windows checks that drive the Win32 window under Wine: an
# X server of its own, the probe that reads the window
# (tests/win32/window_probe.exe, one process for the whole check), a click
# with the mouse where tests/window_table.txt places a button, and the close
# with Alt+F4. `wine` is the Wine that runs the programs of the check. What
# the helpers keep between calls: the probe's coprocess PROBE, the port the
# check set (for every click to check), and a closed window's exit code.

# start_x_server FOLDER: Xvfb on a free display, whose number it writes to
# FOLDER/display; prints its process id and the display (":N").
start_x_server() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 3>"$1/display" &
  for _ in $(seq 50); do [ -s "$1/display" ] && break; sleep 0.1; done
  [ -s "$1/display" ] || {
    echo "windows: Xvfb did not start" >&2
    return 1
  }
  echo "$! :$(cat "$1/display")"
}

# start_window_manager FOLDER: openbox, with every binding of its own but
# Alt+F4, which reaches the window as on Windows (openbox would close the
# window itself, and kill one that is slow to answer its ping); its
# settings in FOLDER; prints its process id.
start_window_manager() {
  sed '/<keybind key="A-F4">/,/<\/keybind>/d' /etc/xdg/openbox/rc.xml >"$1/openbox.xml"
  ! grep -q 'A-F4' "$1/openbox.xml" || {
    echo "windows: openbox's Alt+F4 binding is still there" >&2
    return 1
  }
  openbox --sm-disable --config-file "$1/openbox.xml" >/dev/null 2>&1 &
  echo $!
}

# start_probe EXE: the probe, serving commands until the check ends, as the
# coprocess PROBE.
start_probe() {
  coproc PROBE { wine "$1" serve 2>/dev/null; }
}

# probe COMMAND [ARGUMENT...]: one command of the probe; prints its answer
# and returns its status.
probe() {
  local IFS=$'\t' line
  printf '%s\n' "$*" >&"${PROBE[1]}"
  while IFS= read -r -t 240 line <&"${PROBE[0]}"; do
    line=${line%$'\r'}
    case $line in
      "kwv-probe-end "*) return "${line#kwv-probe-end }" ;;
    esac
    printf '%s\n' "$line"
  done
  echo "windows: the probe did not answer '$*'"
  return 1
}

# wait_for EXPECTED COMMAND...: waits until the probe's answer to COMMAND is
# EXPECTED (the window answers what it was sent when it gets to it); prints
# the last answer, and fails if it never came.
wait_for() {
  local expected=$1 answer
  shift
  for _ in $(seq 150); do
    answer=$(probe "$@") || true
    [ "$answer" = "$expected" ] && break
    sleep 0.1
  done
  echo "$answer"
  [ "$answer" = "$expected" ]
}

# set_port NAME: the port box set to NAME and read back; every click after
# it checks that the box still holds it, so that no click sends to a port
# the check did not choose.
set_port() {
  probe set Edit25 "$1"
  port_set=$(probe get Edit25)
  [ "$port_set" = "$1" ] || {
    echo "windows: the port box holds '$port_set' after it was set to '$1'"
    return 1
  }
}

# point_of NAME: the middle of a control on the screen, from its place in
# tests/window_table.txt scaled to the window's DPI: X Y.
point_of() {
  local x y dpi
  read -r x y dpi < <(probe origin)
  awk -F' *[|] *' -v name="$1" -v x="$x" -v y="$y" -v dpi="$dpi" '
    $1 == name {
      split($3, p, " ")
      printf "%d %d\n", x + (p[1] + p[3] / 2) * dpi / 96, y + (p[2] + p[4] / 2) * dpi / 96
      found = 1
    }
    END { exit !found }' tests/window_table.txt
}

# move_to X Y: the mouse pointer to X Y on the screen, once it is there.
# xdotool's --sync waits for the pointer to move, so it is used only when
# the pointer is elsewhere: where it is already, it would wait its whole
# timeout for a motion that never comes.
move_to() {
  [ "$(xdotool getmouselocation --shell | sed -n 's/^[XY]=//p' | tr '\n' ' ')" = "$1 $2 " ] ||
    xdotool mousemove --sync "$1" "$2"
}

# click NAME: a click with the mouse on a button; prints the status line it
# leaves. The line is marked first, so that the text read back is the
# click's own.
click() {
  local x y status port
  port=$(probe get Edit25)
  if [ -z "${port_set:-}" ] || [ "$port" != "$port_set" ]; then
    echo "windows: the port box holds '$port', not the port the check set ('${port_set:-}'): no click" >&2
    return 1
  fi
  probe set Label1 "-"
  read -r x y < <(point_of "$1")
  move_to "$x" "$y"
  xdotool click 1
  for _ in $(seq 600); do
    status=$(probe get Label1)
    [ "$status" != "-" ] && break
    sleep 0.1
  done
  echo "$status"
}

# close_window PID: Alt+F4 on the window, whose process PID is a child of
# this shell; fails when it does not end, else leaves its exit code in
# $window_code (not to be called in a subshell, which cannot wait for it).
close_window() {
  xdotool search --name "^KWV3R5N84H Programer v.1$" windowactivate --sync
  xdotool key alt+F4
  for _ in $(seq 300); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$1" 2>/dev/null && return 1
  window_code=0
  wait "$1" || window_code=$?
}
