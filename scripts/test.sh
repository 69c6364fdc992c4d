#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite: the fuzz targets
# for a short time, the Debian package check, the Windows build, setup
# program and zip under Wine, and every GoogleTest case. The whole run has a
# home of its own in a temporary folder, so no test reads or writes the
# user's own files.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

home=$(mktemp -d /tmp/kwv-test-home.XXXXXX)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -m 0700 -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"

cmake -S . -B build-test -DKWV_SANITIZE=ON -DKWV_WERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-test -j2

# Each fuzz target for a short, bounded time.
bash scripts/fuzz.sh 20

# The Debian package passes lintian, installs, runs and removes cleanly.
bash scripts/package-check.sh

# The link, the file and kwvctl built for Windows and proven under Wine.
bash scripts/windows-check.sh

# The Windows setup program and zip, built, installed, used and removed
# under Wine.
bash scripts/windows-package.sh
bash scripts/windows-package-check.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-test -j2 --output-on-failure --timeout 120
