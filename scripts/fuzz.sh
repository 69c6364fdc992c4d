#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 20),
# starting from the small corpus kept in tests/fuzz/corpus (which stays unchanged).
# A longer run: bash scripts/fuzz.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
CXX=clang++ cmake -S tests/fuzz -B build-fuzz -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build build-fuzz -j2 >/dev/null

# Each target's working corpus and log are removed however the run ends.
work="" log=""
trap 'rm -rf "$work" "$log"' EXIT
for target in parse_int framer ini; do
  work="$(mktemp -d)"
  log="$work.log"
  if ! "build-fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/${target}-" "$work" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: $target FAILED; the input is in build-fuzz/${target}-*"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $target ok, $runs executions in ${seconds} s"
  rm -rf "$work" "$log"
done
