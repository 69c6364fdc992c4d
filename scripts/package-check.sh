#!/usr/bin/env bash
# Builds the Debian package from a Release build, checks it with lintian
# (any error or warning fails), installs it, runs kwvctl from the installed
# path, finds the manual pages, and removes the package again. A copy
# already installed on the machine is left alone: the new package is then
# only unpacked into a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-package -DKWV_TESTS=OFF -DKWV_PACKAGING=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-package -j2 >/dev/null
rm -f build-package/kwv3r5n84h-programer_*.deb
if ! made=$(cd build-package && cpack -G DEB 2>&1); then
  echo "$made"
  exit 1
fi
deb=$(ls build-package/kwv3r5n84h-programer_*.deb)

# lintian warns that it runs as root on stderr; its findings are on stdout.
if ! findings=$(lintian --fail-on error,warning "$deb" 2>/dev/null) || [ -n "$findings" ]; then
  echo "package: lintian finds fault with $(basename "$deb"):"
  echo "$findings"
  exit 1
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
expected=$(build-package/tools/kwvctl --dry-run eeprom)
if dpkg-query -W -f='${Status}' kwv3r5n84h-programer 2>/dev/null | grep -q "install ok installed"; then
  root=$(mktemp -d)
  dpkg-deb -x "$deb" "$root"
  got=$("$root/usr/bin/kwvctl" --dry-run eeprom)
  rm -rf "$root"
  where="unpacked (an installed copy was left alone)"
else
  $sudo dpkg -i "$deb" >/dev/null
  got=$(/usr/bin/kwvctl --dry-run eeprom) || true
  pages=$(man -w kwv3r5n84h-programer kwvctl kwvsim 2>&1) || true
  $sudo dpkg -r kwv3r5n84h-programer >/dev/null
  for page in kwv3r5n84h-programer kwvctl kwvsim; do
    if ! grep -q "/usr/share/man/man1/$page.1.gz" <<<"$pages"; then
      echo "package: man $page does not find its page: $pages"
      exit 1
    fi
  done
  where="installed, its manual pages found, and removed again"
fi
if [ "$got" != "$expected" ]; then
  echo "package: kwvctl from the package gave '$got', expected '$expected'"
  exit 1
fi
echo "package: $(basename "$deb") passes lintian; $where; its kwvctl --dry-run eeprom gives the configuration frame"
