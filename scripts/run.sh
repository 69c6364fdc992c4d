#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts the window.
# Unless --hardware is given, a virtual device (kwvsim) is started beside it
# on /tmp/kwvsim, and the frames it takes are shown in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DKWV_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2

if [ "${1:-}" != "--hardware" ]; then
  port=/tmp/kwvsim
  build/tools/kwvsim --link "$port" &
  sim=$!
  trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
  sleep 0.2
  echo "Virtual device ready: type $port into \"Port COM:\" and press a \">\" button."
fi
build/app/kwv3r5n84h-programer
