# Sourced by the Windows checks and the Windows benchmark: a private Wine
# prefix in which no COM port leads to a serial port of this machine, and
# COM12, when asked for, is the check's own pseudo-terminal, on which the
# checks start the virtual device and read the frames it received.
#
# Wine's mount manager maps every /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM*
# to COM1, COM2, ... each time the Wine server starts. So the server is
# started once and kept running (wineserver -p) until wine_prefix_stop, and
# right after its start those maps are removed: the dosdevices links and
# their values in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM. COM12 is mapped as
# Wine documents, through HKLM\Software\Wine\Ports, to COM12_TARGET (a path
# that the virtual device's --link makes a pseudo-terminal).
#
# The prefix also gets Wine's own fonts (fonts-wine: "MS Sans Serif" in its
# Central European form among them), which this Wine looks for only in the
# prefix's Fonts folder; without them every face is a stand-in.

# wine_prefix_start PREFIX [COM12_TARGET]
wine_prefix_start() {
  export WINEPREFIX="$1" WINEDEBUG=-all
  [ -d "$WINEPREFIX/drive_c" ] || wineboot --init >/dev/null 2>&1
  [ -d /usr/share/wine/fonts ] || {
    echo "windows: Wine's fonts are missing (package fonts-wine)"
    return 1
  }
  ln -sf /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
  local com12=""
  if [ -n "${2:-}" ]; then
    wine reg add 'HKLM\Software\Wine\Ports' /v COM12 /t REG_SZ /d "$2" /f >/dev/null
    com12=com12
  fi
  wineserver -k 2>/dev/null || true
  wineserver -w
  wineserver -p >/dev/null 2>&1
  # Starts the devices, the mount manager among them, and waits for them.
  wineboot >/dev/null 2>&1
  local link value
  for link in "$WINEPREFIX"/dosdevices/com*; do
    [ -L "$link" ] && [ "${link##*/}" != "$com12" ] && rm -f "$link"
  done
  rm -f "$WINEPREFIX"/dosdevices/lpt*  # the parallel ports, likewise
  wine reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' 2>/dev/null | tr -d '\r' |
    awk -v keep="${com12^^}" '$2 == "REG_SZ" && $3 != keep { print $1 }' |
    while read -r value; do
      wine reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "$value" /f >/dev/null
    done
  if [ "$(find "$WINEPREFIX/dosdevices" -maxdepth 1 -name 'com*' -printf '%f\n')" != "$com12" ]; then
    echo "windows: a COM port other than ${com12:-none} is mapped in $WINEPREFIX"
    ls -l "$WINEPREFIX/dosdevices"
    return 1
  fi
}

# start_device: the virtual device on COM12's pseudo-terminal ($work/com12),
# which writes a JSON line for each frame it receives to $work/device; its
# process in $sim. Needs $host, the folder of the Linux kwvsim.
start_device() {
  "$host/kwvsim" --json --link "$work/com12" >"$work/device" &
  sim=$!
  for _ in $(seq 50); do [ -s "$work/device" ] && break; sleep 0.1; done
  received=$(wc -l <"$work/device")
}

# next_frame: the next frame the device received, into $frame (not to be
# called in a subshell, so that the count in $received goes on).
next_frame() {
  received=$((received + 1))
  for _ in $(seq 50); do [ "$(wc -l <"$work/device")" -ge "$received" ] && break; sleep 0.1; done
  frame=$(sed -n "${received}p" "$work/device" | grep -o '"frame":"[^"]*"' | cut -d'"' -f4)
}

wine_prefix_stop() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
