# Sourced by the Windows checks and the Windows benchmark: a private Wine
# prefix in which no COM port leads to a serial port of this machine, and
# COM12, when asked for, is the check's own pseudo-terminal, on which the
# checks start the virtual device and read the frames it received. The same
# for the 64-bit Wine and for the 32-bit one of scripts/wine32.sh: `wine` is
# whichever comes first on PATH, and WINEARCH says which prefix it makes.
#
# Wine's mount manager gives every /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM*
# the first COM name that HKLM\Software\Wine\Ports does not name, each time
# the Wine server starts its devices; COM1 is this machine's /dev/ttyS0, a
# real port, and the window starts with "COM1" in its port box. So COM1 to
# COM32 are named there, with an empty value (no port), but for COM12, which
# is given its pseudo-terminal, in the registry file itself before the
# server first starts. A port found anyway goes to COM33 or later: its link
# and its entry in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM are removed once the
# devices are up, and the server is kept running (wineserver -p) until
# wine_prefix_stop, so that they are not made again. All of it is read back
# and checked, not trusted: the mount manager can crash while it starts
# (Wine's services do now and then under emulation); then the devices are
# started again, and at the third time COM12 is linked by hand.
#
# The prefix also gets Wine's own fonts (fonts-wine: "MS Sans Serif" in its
# Central European form among them), which this Wine looks for only in the
# prefix's Fonts folder; without them every face is a stand-in.

# wine_prefix_ports [COM12_TARGET]: the Ports key in the registry file, with
# the server stopped.
wine_prefix_ports() {
  local registry="$WINEPREFIX/system.reg" n
  [ -f "$registry" ] ||
    printf 'WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=%s\n\n' \
      "${WINEARCH:-win64}" >"$registry"
  awk '/^\[/ { skip = ($0 ~ /^\[Software\\\\Wine\\\\Ports\]/) } !skip' "$registry" >"$registry.new"
  {
    echo '[Software\\Wine\\Ports]'
    for n in $(seq 32); do
      if [ "$n" = 12 ] && [ -n "${1:-}" ]; then
        printf '"COM12"="%s"\n' "$(printf '%s' "$1" | sed 's/[\\"]/\\&/g')"
      else
        printf '"COM%d"=""\n' "$n"
      fi
    done
    echo
  } >>"$registry.new"
  mv "$registry.new" "$registry"
}

# wine_prefix_check_ports [COM12_TARGET]: what the running prefix maps.
wine_prefix_check_ports() {
  local want=${1:+com12} links entries ports
  links=$(find "$WINEPREFIX/dosdevices" -maxdepth 1 \( -name 'com*' -o -name 'lpt*' \) -printf '%f\n')
  if [ "$links" != "$want" ]; then
    echo "windows: the prefix maps '$(echo $links)', not '${want:-nothing}':"
    ls -l "$WINEPREFIX/dosdevices"
    return 1
  fi
  if [ -n "$want" ] && [ "$(readlink "$WINEPREFIX/dosdevices/com12")" != "$1" ]; then
    echo "windows: COM12 leads to '$(readlink "$WINEPREFIX/dosdevices/com12")', not $1"
    return 1
  fi
  entries=$({ wine reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' 2>/dev/null || true; } |
    tr -d '\r' | awk '$2 == "REG_SZ" { print $3 }')
  if [ -n "$entries" ] && [ "$entries" != COM12 ]; then
    echo "windows: SERIALCOMM lists '$(echo $entries)'"
    return 1
  fi
  ports=$(wine reg query 'HKLM\Software\Wine\Ports' | tr -d '\r' |
    awk '$2 == "REG_SZ" { print $1 "=" substr($0, index($0, "REG_SZ") + 10) }' | sort -V)
  if [ "$ports" != "$(for n in $(seq 32); do
    [ "$n" = 12 ] && [ -n "$want" ] && echo "COM12=$1" || echo "COM$n="
  done)" ]; then
    echo "windows: HKLM\\Software\\Wine\\Ports holds:"
    echo "$ports"
    return 1
  fi
}

# wine_prefix_start PREFIX [COM12_TARGET]
wine_prefix_start() {
  export WINEPREFIX="$1" WINEDEBUG=-all
  [ -d /usr/share/wine/fonts ] || {
    echo "windows: Wine's fonts are missing (package fonts-wine)"
    return 1
  }
  wineserver -k 2>/dev/null || true
  wineserver -w
  mkdir -p "$WINEPREFIX"
  wine_prefix_ports "${2:-}"
  [ -d "$WINEPREFIX/drive_c" ] || wine wineboot --init >/dev/null 2>&1 || true
  [ -f "$WINEPREFIX/drive_c/windows/system32/wineboot.exe" ] || {
    echo "windows: Wine made no prefix in $WINEPREFIX"
    return 1
  }
  ln -sf /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
  local attempt link value entries
  for attempt in 1 2 3; do
    wineserver -k 2>/dev/null || true
    wineserver -w
    wineserver -p >/dev/null 2>&1
    # Starts the devices, the mount manager among them, and waits for them.
    wine wineboot >/dev/null 2>&1 || true
    # With a port asked for, the devices are up once its link is there.
    [ -z "${2:-}" ] || [ -L "$WINEPREFIX/dosdevices/com12" ] && break
    echo "windows: the mount manager did not map COM12 (start $attempt of 3)"
  done
  # Wine opens a COM port through its link; the mount manager's own device
  # is needed only for the list of ports.
  if [ -n "${2:-}" ] && [ ! -L "$WINEPREFIX/dosdevices/com12" ]; then
    ln -s "$2" "$WINEPREFIX/dosdevices/com12"
    echo "windows: COM12 linked to its pseudo-terminal by hand"
  fi
  for link in "$WINEPREFIX"/dosdevices/com* "$WINEPREFIX"/dosdevices/lpt*; do
    [ -L "$link" ] && [ "$link" != "$WINEPREFIX/dosdevices/com12" ] && rm -f "$link"
  done
  [ -n "${2:-}" ] || rm -f "$WINEPREFIX/dosdevices/com12"
  # Every other entry of SERIALCOMM, the ports Windows programs list, in one
  # import.
  entries=$({ wine reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' 2>/dev/null || true; } |
    tr -d '\r' | awk -v keep="${2:+COM12}" '$2 == "REG_SZ" && $3 != keep { print $1 }')
  if [ -n "$entries" ]; then
    {
      printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n'
      while read -r value; do printf '"%s"=-\r\n' "${value//\\/\\\\}"; done <<<"$entries"
    } >"$WINEPREFIX/drive_c/ports.reg"
    wine regedit /S 'C:\ports.reg' >/dev/null 2>&1
    rm -f "$WINEPREFIX/drive_c/ports.reg"
  fi
  wine_prefix_check_ports "${2:-}"
}

# device_start KWVSIM LINK LOG: the virtual device KWVSIM on the
# pseudo-terminal LINK, writing a JSON line for each frame it receives to
# LOG; prints its process id once it is ready.
device_start() {
  "$1" --json --link "$2" >"$3" &
  echo $!
  for _ in $(seq 50); do [ -s "$3" ] && break; sleep 0.1; done
}

# device_frames LOG: how many frames the device has written to LOG.
device_frames() { wc -l <"$1"; }

# device_frame LOG N: the Nth frame the device wrote to LOG (counted from
# its ready line, the first), waiting up to 5 s for it to come.
device_frame() {
  for _ in $(seq 50); do [ "$(device_frames "$1")" -ge "$2" ] && break; sleep 0.1; done
  sed -n "${2}p" "$1" | grep -o '"frame":"[^"]*"' | cut -d'"' -f4
}

wine_prefix_stop() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
