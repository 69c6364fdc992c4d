#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 20),
# starting from the small corpus kept in tests/fuzz/corpus (which stays
# unchanged); a failing input is kept as build-fuzz/<target>-crash-*.
#
#   bash scripts/fuzz.sh [SECONDS [TARGET...] [--built]]
#
# A longer run: bash scripts/fuzz.sh 600. SECONDS 0 only builds; --built
# runs the targets as they are built (the fuzz cases of the test command,
# which build them once and run them side by side).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
[ $# -eq 0 ] || shift
targets=() build=true
for arg in "$@"; do
  if [ "$arg" = --built ]; then build=false; else targets+=("$arg"); fi
done
[ ${#targets[@]} -gt 0 ] || targets=(parse_int framer ini)
if $build; then
  CXX=clang++ cmake -S tests/fuzz -B build-fuzz -DCMAKE_BUILD_TYPE= >/dev/null
  cmake --build build-fuzz -j2 >/dev/null
fi
[ "$seconds" -gt 0 ] || exit 0

# Each target's working corpus and log are removed however the run ends.
work="" log=""
trap 'rm -rf "$work" "$log"' EXIT
for target in "${targets[@]}"; do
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
