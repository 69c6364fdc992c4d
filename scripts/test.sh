#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test, one stage after another:
# the build and every GoogleTest case first, then the fuzz targets for a
# short time, the Debian package check, the Windows programs and the Windows
# setup program and zip under Wine (64-bit, then the shipped 32-bit ones,
# emulated where the machine runs no 32-bit code), kwvctl on the kernel's
# own serial drivers in a QEMU guest, and last the fault stage, which
# injects faults into a copy of the sources and fails unless the suite
# catches each. A failing stage ends the run and
# is named. The whole run has a home of its own in a temporary folder, so
# no test reads or writes the user's own files.
set -euo pipefail
cd "$(dirname "$0")/.."

home=$(mktemp -d /tmp/kwv-test-home.XXXXXX)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -m 0700 -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"

started=$SECONDS
summary=()
# stage NAME COMMAND...: runs one stage; a failure ends the run, named.
stage() {
  local name=$1 from=$SECONDS
  shift
  echo "== $name"
  if ! "$@"; then
    echo "test: the stage '$name' FAILED after $((SECONDS - from)) s" >&2
    exit 1
  fi
  summary+=("$(printf '%-28s %5d s' "$name" $((SECONDS - from)))")
}

build_and_test() {
  cmake -S . -B build-test -DKWV_SANITIZE=ON -DKWV_WERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build build-test -j2
  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-test -j2 --output-on-failure --timeout 120 -LE serial-drivers
}

# The real serial drivers: the guest's packages, then its checks, in the
# build folder of the stage before.
serial_drivers() {
  bash scripts/install-deps.sh drivers
  ctest --test-dir build-test -j2 --output-on-failure --no-tests=error -L serial-drivers
}

stage "install" bash scripts/install-deps.sh build --polish-locale
stage "build and tests" build_and_test
stage "fuzz targets" bash scripts/fuzz.sh 20
stage "Debian package" bash scripts/package-check.sh
stage "Windows, 64-bit" bash scripts/windows-check.sh
stage "Windows setup and zip" bash -c 'bash scripts/windows-package.sh && bash scripts/windows-package-check.sh'
stage "Windows, shipped 32-bit" bash scripts/windows32-check.sh
stage "real serial drivers" serial_drivers
stage "injected faults" bash scripts/fault-check.sh

echo "== all stages passed in $((SECONDS - started)) s:"
printf '   %s\n' "${summary[@]}"
