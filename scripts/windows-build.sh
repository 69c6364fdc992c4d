# Sourced by the Windows scripts: the one way the Windows programs are
# built, so that every script finds the same build folders configured
# alike, and the Linux tools the Windows checks stand on.
#
# windows_build ARCH [TARGET...]
#   Builds the targets (every one when none is named) for Windows with
#   mingw-w64: ARCH x86 (the shipped 32-bit programs) or x64. Configured with
#   the window, the test suites and the start-up benchmark's floors, as a
#   release; its checks (ctest in the build folder) use the Linux tools of
#   host_tools and, for x86, compare with the x64 kwvctl.exe. Prints
#   nothing; on a failure, the build's last lines.
# windows_build_folder ARCH
#   Prints the build folder of ARCH.
# host_tools
#   Builds the Linux kwvctl, which gives the expected frames, and kwvsim,
#   which stands for the device; prints the folder they are in.

windows_build_folder() {
  case $1 in
    x64) echo build-windows ;;
    x86) echo build-windows-i686 ;;
    *) echo "windows: no build for '$1' (x64 or x86)" >&2 && return 2 ;;
  esac
}

# run_quietly LOG COMMAND...: the command's output only when it fails.
run_quietly() {
  local log=$1
  shift
  mkdir -p "$(dirname "$log")"
  "$@" >"$log" 2>&1 || {
    tail -n 30 "$log" >&2
    return 1
  }
}

windows_build() {
  local arch=$1 folder toolchain
  shift
  folder=$(windows_build_folder "$arch") || return
  toolchain=cmake/mingw-w64-$([ "$arch" = x86 ] && echo i686 || echo x86_64).cmake
  run_quietly "$folder/configure.log" cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DKWV_WINDOW=ON -DKWV_TESTS=ON -DKWV_BENCH=ON -DCMAKE_BUILD_TYPE=Release \
    -DKWV_HOST_TOOLS="$PWD/build-windows/host/tools" \
    -DKWV_WINDOWS64_KWVCTL="$PWD/build-windows/tools/kwvctl.exe" || return
  run_quietly "$folder/build.log" cmake --build "$folder" -j2 ${1:+--target "$@"}
}

host_tools() {
  local folder=build-windows/host
  run_quietly "$folder/configure.log" cmake -S . -B "$folder" -DKWV_WINDOW=OFF -DKWV_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release || return
  run_quietly "$folder/build.log" cmake --build "$folder" -j2 --target kwvctl kwvsim || return
  echo "$folder/tools"
}
