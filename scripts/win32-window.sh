# Sourced by the Windows checks that drive the Win32 window under Wine: an
# X server of its own, a click with the mouse, and the close with Alt+F4.
# Needs $work, a folder of the caller's, and for a click probe(), which runs
# tests/win32/window_probe.exe.

# Starts Xvfb on a free display: its process in $xserver, DISPLAY set.
start_x_server() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xserver=$!
  exec 3>&-
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$work/display")"
}

# click NAME: a click with the mouse on a button; prints the status line it
# leaves. The line is marked first, so that the text read back is the
# click's own.
click() {
  local x y status
  probe set Label1 "-"
  read -r x y < <(probe point "$1")
  xdotool mousemove --sync "$x" "$y" click 1
  for _ in $(seq 100); do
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
  xdotool search --name "^KWV3R5N84H Programer v.1$" windowactivate
  xdotool key alt+F4
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$1" 2>/dev/null && return 1
  window_code=0
  wait "$1" || window_code=$?
}
