#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the CTest cases of
# the three build folders, label after label (docs/testing.md says what
# each proves):
#
#   build-test (AddressSanitizer, UndefinedBehaviorSanitizer):
#     linux, fuzz, package, serial-drivers, faults
#   build-windows (x86_64 under Wine):        windows64, windows-setup
#   build-windows-i686 (the shipped 32-bit):  windows32
#
# in the order linux, fuzz, package, windows64, windows-setup, windows32,
# serial-drivers, faults. A failed install or build ends the run, named; a
# failed case does not: every label runs, and the end names every case that
# failed, with each label's time and the CPU time of the processes it waited
# for (which, unlike the time, hardly depends on what else the machine
# runs; what runs detached, as Wine's server and services and the windows
# the checks start, is not counted). The exit status is non-zero when any
# failed. The whole run has a home of its own in a temporary folder, so no
# test reads or writes the user's own files.
set -euo pipefail
cd "$(dirname "$0")/.."

home=$(mktemp -d /tmp/kwv-test-home.XXXXXX)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -m 0700 -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

started=$SECONDS
summary=()

# The CPU time, in seconds, of the processes this shell has waited for
# (their user and system time, with that of those they waited for).
cpu_seconds() {
  local stat
  read -r stat </proc/$$/stat
  set -- ${stat##*) }
  echo $(((${14} + ${15}) / $(getconf CLK_TCK)))
}
failed=()
ran=0 failures_all=0

# step NAME COMMAND...: an install or build step; a failure ends the run.
step() {
  local name=$1 from=$SECONDS cpu
  cpu=$(cpu_seconds)
  shift
  echo "== $name"
  if ! "$@"; then
    echo "test: the step '$name' FAILED after $((SECONDS - from)) s" >&2
    exit 1
  fi
  summary+=("$(printf '%-16s %5d s %5d s CPU' "$name" $((SECONDS - from)) \
    $(($(cpu_seconds) - cpu)))")
}

install() {
  bash scripts/install-deps.sh build faults windows windows-package drivers --polish-locale
  bash scripts/wine32.sh
}

build() {
  cmake -S . -B build-test -DKWV_SANITIZE=ON -DKWV_WERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build build-test -j2
  source scripts/windows-build.sh
  host_tools >/dev/null
  windows_build x64
  windows_build x86
}

# label FOLDER LABEL: the label's cases, two at a time where they share
# nothing; the failed ones are kept for the end.
label() {
  local folder=$1 name=$2 from=$SECONDS status=0 log failures total cpu
  cpu=$(cpu_seconds)
  echo "== $name ($folder)"
  log=$folder/Testing/Temporary/LastTestsFailed.log
  rm -f "$log"
  mkdir -p "$folder/Testing"
  ctest --test-dir "$folder" -L "^$name\$" -j2 --output-on-failure 2>&1 |
    tee "$folder/Testing/label-$name.log" || status=$?
  # "N% tests passed, F tests failed out of T"
  read -r failures total < <(sed -n 's/.* \([0-9]*\) tests* failed out of \([0-9]*\)$/\1 \2/p' \
    "$folder/Testing/label-$name.log" | tail -1) || true
  ran=$((ran + ${total:-0}))
  failures_all=$((failures_all + ${failures:-0}))
  local count=0
  if [ -s "$log" ]; then
    while IFS=: read -r _ test; do
      failed+=("$folder: $test")
      count=$((count + 1))
    done <"$log"
  elif [ $status -ne 0 ]; then
    failed+=("$folder: ctest -L $name ended with status $status")
    count=1
  fi
  summary+=("$(printf '%-16s %5d s %5d s CPU  %s' "$name" $((SECONDS - from)) \
    $(($(cpu_seconds) - cpu)) "$([ $count -eq 0 ] && echo passed || echo "$count FAILED")")")
}

step install install
step build build
label build-test linux
label build-test fuzz
label build-test package
label build-windows windows64
label build-windows windows-setup
label build-windows-i686 windows32
label build-test serial-drivers
label build-test faults

echo "== took $((SECONDS - started)) s, $(cpu_seconds) s CPU, at a load of $(cut -d' ' -f1-3 /proc/loadavg):"
printf '   %s\n' "${summary[@]}"
echo "test: $((ran - failures_all)) passed, $failures_all failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "test: ${#failed[@]} FAILED:" >&2
  printf '   %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "test: every case passed"
