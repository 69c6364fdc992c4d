#!/usr/bin/env bash
# Pictures of the Qt window (Xvfb) and the Win32 window (Wine) in the states
# tests/system/screenshots.py lists, with the machine's serial ports hidden.
#   bash scripts/screenshots.sh BUILD_TEST_FOLDER BUILD_WINDOWS_FOLDER OUTPUT_FOLDER NAME_PREFIX
set -euo pipefail
exec python3 "$(dirname "$0")/../tests/system/screenshots.py" "$@"
