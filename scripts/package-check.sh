#!/usr/bin/env bash
# Builds the Debian package, installs it, runs kwvctl from the installed path
# and removes the package again. A copy already installed on the machine is
# left alone: the new package is then only unpacked into a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DKWV_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 >/dev/null
rm -f build/kwv3r5n84h-programer_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/kwv3r5n84h-programer_*.deb)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
expected=$(build/tools/kwvctl --dry-run eeprom)
if dpkg-query -W -f='${Status}' kwv3r5n84h-programer 2>/dev/null | grep -q "install ok installed"; then
  root=$(mktemp -d)
  dpkg-deb -x "$deb" "$root"
  got=$("$root/usr/bin/kwvctl" --dry-run eeprom)
  rm -rf "$root"
  where="unpacked (an installed copy was left alone)"
else
  $sudo dpkg -i "$deb" >/dev/null
  got=$(/usr/bin/kwvctl --dry-run eeprom) || true
  $sudo dpkg -r kwv3r5n84h-programer >/dev/null
  where="installed and removed again"
fi
if [ "$got" != "$expected" ]; then
  echo "package: kwvctl from the package gave '$got', expected '$expected'"
  exit 1
fi
echo "package: $(basename "$deb") $where; its kwvctl --dry-run eeprom gives the configuration frame"
