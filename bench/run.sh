#!/usr/bin/env bash
# Builds the programs optimised and prints one table of what they cost:
# a send through the port layer against the wire time, the window's
# start-up and memory against the toolkit's floor (a Qt 6 window of one
# label) under Xvfb, the Win32 window's under Wine against a Win32 floor,
# and a batch of kwvctl sends to the virtual device.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DKWV_TESTS=OFF -DKWV_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 >/dev/null

# Nothing the programs might read or write lands in the user's home.
home=$(mktemp -d)
sim=""
# The virtual device this script starts is ended with it, whatever fails.
trap '[ -z "$sim" ] || kill "$sim" 2>/dev/null; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/runtime"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"

wire113=9.81  # ms: 113 bytes of 10 bits at 115200 baud
rows=()
while IFS=$'\t' read -r what result wire ratio; do
  rows+=("$what|$result|$wire|$ratio (target <= 0.050)")
done < <(build/bench/send_bench)

# Exec to the window mapped, and peak memory, side by side with the floor.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  build/bench/startup_bench build/app/qt/kwv3r5n84h-programer build/bench/floor_window \
  >"$home/startup"
IFS=$'\t' read -r _ floorMs floorMb _ _ < <(grep '^floor_window' "$home/startup")
IFS=$'\t' read -r _ ms mb timeRatio memRatio < <(grep '^kwv3r5n84h-programer' "$home/startup")
rows+=("exec to window mapped, Xvfb|$ms|floor $floorMs|window/floor $timeRatio (target <= 1.25)")
rows+=("peak memory, Xvfb|$mb|floor $floorMb|window/floor $memRatio (target <= 1.20)")

# The same for the Win32 window under Wine, against a Win32 floor.
bash bench/run-windows.sh >"$home/startup-windows"
IFS=$'\t' read -r _ floorMs floorMb _ _ < <(grep '^floor_window_win32' "$home/startup-windows")
IFS=$'\t' read -r _ ms mb timeRatio memRatio < <(grep '^kwv3r5n84h-programer' "$home/startup-windows")
rows+=("Win32 window: exec to mapped, Wine|$ms|floor $floorMs|window/floor $timeRatio (target <= 1.25)")
rows+=("Win32 window: peak memory, Wine|$mb|floor $floorMb|window/floor $memRatio (target <= 1.20)")
# What Wine's own EDIT controls cost: the floor with the window's 43 boxes.
IFS=$'\t' read -r _ boxesMs _ < <(grep '^floor_boxes_win32' "$home/startup-windows")
boxesRatio=$(LC_ALL=C awk -v a="${ms%% *}" -v b="${boxesMs%% *}" 'BEGIN { printf "%.2f", a / b }')
rows+=("Win32 window vs 43-box floor, Wine|$ms|43-box floor $boxesMs|window/43-box floor $boxesRatio")

# A batch of configuration frames to the virtual device.
link="$(mktemp -u /tmp/kwvbench.XXXXXX)"
build/tools/kwvsim --link "$link" --count 100 >/dev/null &
sim=$!
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.05; done
start=$(date +%s%N)
build/tools/kwvctl -q --port "$link" --repeat 100 eeprom
end=$(date +%s%N)
wait "$sim" || true
sim=""
per=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 100 / 1e6 }')
ratio=$(awk -v p="$per" -v w="$wire113" 'BEGIN { printf "%.3f", p / w }')
rows+=("kwvctl --repeat 100 eeprom|$per ms a frame|wire 9.81 ms|per frame/wire $ratio")

printf '%s\n' "measure|result|against|ratio" "-------|------|-------|-----" "${rows[@]}" |
  column -t -s '|'
