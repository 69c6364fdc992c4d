#!/usr/bin/env bash
# Installs the Debian packages of the sets named (scripts/packages.txt; the
# set "build" when none is named), only those missing, and packages named as
# "--package NAME" (a list another script works out). With --polish-locale
# it also makes sure of the Polish UTF-8 locale, which Wine takes its code
# page (Windows-1250) from, so that it stays when the system's locales are
# made anew. Uses sudo when not run as root.
set -euo pipefail
here=$(dirname "$0")

sets=() packages=() polish=false
while [ $# -gt 0 ]; do
  case $1 in
    --package) packages+=("${2:?--package needs a name}") && shift ;;
    --polish-locale) polish=true && packages+=(locales) ;;
    *) sets+=("$1") ;;
  esac
  shift
done
[ ${#sets[@]} -gt 0 ] || [ ${#packages[@]} -gt 0 ] || sets=(build)
for set in "${sets[@]}"; do
  found=$(sed -n "s/^$set: //p" "$here/packages.txt")
  [ -n "$found" ] || { echo "install-deps: no set '$set' in $here/packages.txt" >&2; exit 2; }
  read -r -a more <<<"$(echo $found)"
  packages+=("${more[@]}")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Another apt (unattended upgrades after a boot, say) may hold the package
  # manager's locks: waited for, up to the bound, rather than failed on.
  source "$here/apt-wait.sh"
  apt_get install-deps update -qq
  apt_get install-deps install -y -qq --no-install-recommends "${missing[@]}"
fi

if $polish; then
  # Listed where the system makes its locales from, so that making them
  # again keeps it.
  if ! grep -qx 'pl_PL.UTF-8 UTF-8' /etc/locale.gen; then
    $sudo sed -i 's/^# *pl_PL.UTF-8 UTF-8$/pl_PL.UTF-8 UTF-8/' /etc/locale.gen
    grep -qx 'pl_PL.UTF-8 UTF-8' /etc/locale.gen ||
      echo 'pl_PL.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  locale -a | grep -qix 'pl_PL.utf-\?8' || $sudo locale-gen >/dev/null
  locale -a | grep -qix 'pl_PL.utf-\?8' || { echo "install-deps: no Polish locale" >&2; exit 1; }
fi
