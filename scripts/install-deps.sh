#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need,
# or the packages named as its arguments; only those missing. Uses sudo when
# not run as root.
set -euo pipefail

packages=("$@")
[ $# -gt 0 ] || packages=(
  cmake g++ make pkg-config dpkg-dev file
  qt6-base-dev qt6-translations-l10n libudev-dev libxcb1-dev
  libgtest-dev nlohmann-json3-dev
  clang libclang-rt-14-dev
  fonts-liberation librsvg2-bin
  xvfb xauth xdotool xclip bsdextrautils
  lintian man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
