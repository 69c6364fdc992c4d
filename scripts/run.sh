#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts the window.
# Unless --hardware is given, a virtual device (kwvsim) is started beside it
# on /tmp/kwvsim, and the frames it takes are shown in this terminal.
# One run at a time: a second start while one runs says so and ends.

# start_virtual_device KWVSIM PORT: starts kwvsim on PORT, waits until it is
# ready, and shows the frames it takes in this terminal; it is ended when
# this shell ends. Where it does not start (another kwvsim serves PORT, say),
# says why and ends this shell.
start_virtual_device() {
  local kwvsim=$1 port=$2 ready=""
  coproc sim { exec "$kwvsim" --link "$port" 2>&1; }
  # Kept by value: bash forgets sim_PID as soon as kwvsim ends.
  sim_pid=$sim_PID
  trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null || true' EXIT
  # kwvsim prints its port once the port is there and the link made, or
  # why it cannot serve it.
  if ! read -r -t 10 ready <&"${sim[0]}" || [ "$ready" != "$port" ]; then
    echo "The virtual device did not start: ${ready:-no answer within 10 s}" >&2
    exit 1
  fi
  exec 8<&"${sim[0]}"
  cat <&8 & # the frames it takes, shown here
  echo "Virtual device ready: type $port into \"Port COM:\" and press a \">\" button."
}

# Sourced (by the checks), this file only defines the function above.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

set -euo pipefail
cd "$(dirname "$0")/.."

# The lock is held as long as this run (or a program it started) lives.
lock="${XDG_RUNTIME_DIR:-/tmp}/kwv3r5n84h-programer-run-$(id -u).lock"
exec 9>>"$lock"
if ! flock -n 9; then
  echo "The window already runs (started by scripts/run.sh): use that one, or close it first." >&2
  exit 1
fi

# The window needs a display; without one, say so before building anything.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display to show the window on: run this in a desktop session (or over" >&2
  echo "'ssh -X'). kwvctl needs none: cmake -S . -B build -DKWV_WINDOW=OFF" >&2
  echo "-DKWV_TESTS=OFF && cmake --build build -j2, then build/tools/kwvctl --help" >&2
  exit 1
fi

bash scripts/install-deps.sh
cmake -S . -B build -DKWV_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2

if [ "${1:-}" != "--hardware" ]; then
  start_virtual_device build/tools/kwvsim /tmp/kwvsim
fi
build/app/qt/kwv3r5n84h-programer
