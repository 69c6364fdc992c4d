#!/usr/bin/env bash
# Makes a `wine` that runs 32-bit Windows programs, in build-wine32/bin, for
# the 32-bit Windows checks (windows32), without touching the system's Wine:
#
#   bash scripts/wine32.sh      # then PATH="$PWD/build-wine32/bin:$PATH"
#
# Debian's 32-bit Wine (wine32:i386 and libwine:i386) is unpacked into a
# private root, build-wine32/root, and never installed: installed, it would
# take the `wine` command over from the 64-bit Wine, which then fails where
# the kernel runs no 32-bit program. The 32-bit libraries it links against
# are installed as Debian's i386 packages (libwine's dependencies), and its
# processes talk to the system's 64-bit wineserver.
#
# On a machine whose kernel runs 32-bit programs, the `wine` made here runs
# the 32-bit loader as it is. Where the kernel runs none, qemu-i386-static
# emulates it: registered with binfmt_misc when run as root, so that every
# 32-bit process that Wine starts goes through qemu too (else `wine` starts
# qemu itself, and Wine starts its new processes through that `wine`), with
# the guest's files looked up in the private root first (QEMU_LD_PREFIX),
# its address space bounded (QEMU_RESERVED_VA) and the library of
# scripts/wine32/qemu_fixes.c preloaded, which mends two faults of qemu 7.2
# that 32-bit Wine trips over.
#
# Every step checks what it made; the script fails with what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

out="$PWD/build-wine32"
root="$out/root"
loader="$root/usr/lib/wine/wine"
fail() {
  echo "wine32: $*" >&2
  exit 1
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
bash scripts/install-deps.sh wine32
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  # Waits for another apt's locks (unattended upgrades), as install-deps does.
  source scripts/apt-wait.sh
  echo "wine32: reading the i386 package lists"
  apt_get wine32 update -qq
fi

# The two packages, as Debian has them for the system's Wine version.
version=$(dpkg-query -W -f='${Version}' wine64)
mkdir -p "$out/debs"
for package in wine32 libwine; do
  deb="$out/debs/${package}_${version//:/%3a}_i386.deb"
  [ -s "$deb" ] || (cd "$out/debs" && apt-get download -qq "$package:i386=$version" 2>/dev/null) ||
    fail "apt-get download $package:i386=$version failed"
  [ -s "$deb" ] || fail "no $deb after the download"
done
if [ ! -x "$loader" ] || [ "$(cat "$out/root.version" 2>/dev/null)" != "$version" ]; then
  rm -rf "$root"
  for deb in "$out"/debs/*_"${version//:/%3a}"_i386.deb; do dpkg-deb -x "$deb" "$root"; done
  echo "$version" >"$out/root.version"
fi
[ -x "$loader" ] || fail "the unpacked wine32 has no loader at $loader"

# libwine's dependencies as i386 packages (the first of each choice; the
# zlib DLL package is for Windows, of no architecture), with the X
# extensions that Wine's X11 driver loads when it finds them.
dependencies=$(dpkg-deb -f "$out"/debs/libwine_*_i386.deb Depends | tr ',' '\n' |
  sed 's/|.*//; s/(.*)//; s/ //g' | grep -v mingw | sed 's/$/:i386/' | sort -u)
# shellcheck disable=SC2046
bash scripts/install-deps.sh wine32-x11 $(printf -- '--package %s ' $dependencies)

# What libwine's install script does, which dpkg-deb -x skips: zlib1.dll
# from libz-mingw-w64, marked as a Wine builtin DLL. Without it user32.dll
# does not load.
zlib=/usr/i686-w64-mingw32/lib/zlib1.dll
builtin="$root/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll"
{
  head -c 64 "$zlib"
  printf 'Wine builtin DLL'
  head -c 16 /dev/zero
  tail -c +97 "$zlib"
} >"$builtin"
[ "$(dd if="$builtin" bs=1 skip=64 count=16 2>/dev/null)" = "Wine builtin DLL" ] ||
  fail "zlib1.dll was not made a builtin"

# Does the kernel run a 32-bit program itself? Such a program sees the
# machine as x86_64; under qemu-i386 it sees i686.
mkdir -p "$out/probe"
printf '%s\n' '.globl _start' '_start:' \
  'mov $122, %eax' 'mov $buf, %ebx' 'int $0x80' \
  'xor %ebx, %ebx' 'cmpl $0x5f363878, buf+260' 'setne %bl' \
  'mov $1, %eax' 'int $0x80' '.bss' 'buf: .skip 400' >"$out/probe/uname.s"
gcc -m32 -nostdlib -static -o "$out/probe/uname" "$out/probe/uname.s"
native=no
if "$out/probe/uname" 2>/dev/null; then native=yes; fi

launcher=""
if [ $native = no ]; then
  command -v qemu-i386-static >/dev/null || fail "qemu-i386-static is missing"
  # binfmt_misc: every i386 ELF program through qemu, which is given the
  # program's file itself (flag F), so it works inside any mount namespace.
  binfmt=/proc/sys/fs/binfmt_misc
  if [ "$(id -u)" -eq 0 ] && [ ! -e "$binfmt/qemu-i386" ]; then
    [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
    if [ -w "$binfmt/register" ]; then
      magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
      mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
      echo ":qemu-i386:M::$magic:$mask:$(command -v qemu-i386-static):F" >"$binfmt/register" ||
        true
    fi
  fi
  grep -qx enabled "$binfmt/qemu-i386" 2>/dev/null || launcher=$(command -v qemu-i386-static)

  # The library for the 32-bit processes, and an empty one of the same name
  # for the 64-bit ones (the wineserver, the shell), which inherit
  # LD_PRELOAD: the loader picks the one of its own kind through $LIB.
  mkdir -p "$out/preload/lib/i386-linux-gnu" "$out/preload/lib/x86_64-linux-gnu"
  gcc -m32 -O2 -fPIC -shared -nostdlib -ffreestanding -fno-stack-protector -Wall -Wextra -Werror \
    -o "$out/preload/lib/i386-linux-gnu/kwv-qemu-fixes.so" scripts/wine32/qemu_fixes.c
  gcc -shared -fPIC -nostdlib -x c -o "$out/preload/lib/x86_64-linux-gnu/kwv-qemu-fixes.so" /dev/null
fi

# Every library that the loader and Wine's Unix libraries need is there.
missing=$(for library in "$loader" "$root"/usr/lib/i386-linux-gnu/wine/i386-unix/*.so; do
  QEMU_LD_PREFIX="$root" $launcher /lib/ld-linux.so.2 --list "$library" 2>&1 |
    grep 'not found' || true
done | sort -u)
[ -z "$missing" ] || fail "i386 libraries missing: $missing"

# The runner. It is also Wine's loader for the processes Wine starts itself.
mkdir -p "$out/bin"
{
  echo '#!/bin/sh'
  echo '# Made by scripts/wine32.sh: runs a 32-bit Windows program with the 32-bit Wine'
  echo "# of $root."
  echo "export WINELOADER=\"$out/bin/wine\" WINESERVER=/usr/bin/wineserver WINEARCH=win32"
  if [ $native = no ]; then
    echo "export QEMU_LD_PREFIX=\"$root\" QEMU_RESERVED_VA=0xffff0000"
    echo "export LD_PRELOAD=\"$out/preload/\\\$LIB/kwv-qemu-fixes.so\""
  fi
  echo "exec $launcher \"$loader\" \"\$@\""
} >"$out/bin/wine"
chmod +x "$out/bin/wine"
"$out/bin/wine" --version | grep -qx "wine-[0-9.]* (Debian ${version})" ||
  fail "the 32-bit wine does not start: $("$out/bin/wine" --version 2>&1 | head -3)"
how="natively"
[ $native = yes ] || how="under ${launcher:-qemu-i386-static through binfmt_misc}"
echo "wine32: $("$out/bin/wine" --version) runs 32-bit programs $how ($out/bin/wine)"
