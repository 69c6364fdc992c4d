# Sourced: gives the prefix Wine's own fonts (fonts-wine: "MS Sans Serif"
# in its Central European form among them), which this Wine looks for only
# in the prefix's Fonts folder; without them every face is a stand-in.
ln -sf /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"

# Then starts a Wine session in $WINEPREFIX that lasts until file
# descriptor 4 is closed (a command prompt reading a pipe held open on it),
# and removes the links to the machine's serial and parallel ports that
# Wine makes at the start of every session, so that no program of the
# session can open a real port. Needs $work, a folder of the caller's.
mkfifo "$work/session"
wine cmd <"$work/session" >"$work/session.out" 2>&1 &
exec 4>"$work/session"
for _ in $(seq 100); do [ -s "$work/session.out" ] && break; sleep 0.1; done
rm -f "$WINEPREFIX"/dosdevices/com* "$WINEPREFIX"/dosdevices/lpt*
