#!/usr/bin/env bash
# Builds the programs optimised and prints one table of what they cost:
# a send through the port layer against the wire time, the window's start-up
# (offscreen and under Xvfb), and a batch of kwvctl sends to the virtual device.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DKWV_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 >/dev/null

wire113=9.81  # ms: 113 bytes of 10 bits at 115200 baud
rows=()
while IFS=$'\t' read -r what result wire ratio; do
  rows+=("$what|$result|$wire|$ratio (target < 0.050)")
done < <(build/bench/send_bench)

while IFS=$'\t' read -r what result rss; do
  rows+=("$what, offscreen|$result|$rss (target < 40 MB)|")
done < <(QT_QPA_PLATFORM=offscreen build/bench/startup_bench 2>/dev/null)
while IFS=$'\t' read -r what result rss; do
  rows+=("$what, Xvfb|$result (target < 150 ms)|$rss (target < 40 MB)|")
done < <(QT_QPA_PLATFORM=xcb xvfb-run -a build/bench/startup_bench 2>/dev/null)

# A batch of configuration frames to the virtual device.
link="$(mktemp -u /tmp/kwvbench.XXXXXX)"
build/tools/kwvsim --link "$link" --count 100 >/dev/null &
sim=$!
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.05; done
start=$(date +%s%N)
build/tools/kwvctl --port "$link" --repeat 100 eeprom >/dev/null
end=$(date +%s%N)
wait "$sim" || true
per=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 100 / 1e6 }')
ratio=$(awk -v p="$per" -v w="$wire113" 'BEGIN { printf "%.3f", p / w }')
rows+=("kwvctl --repeat 100 eeprom|$per ms a frame|wire 9.81 ms|per frame/wire $ratio")

printf '%s\n' "measure|result|against|ratio" "-------|------|-------|-----" "${rows[@]}" |
  column -t -s '|'
