"""A private Wine prefix in which no COM port leads to a serial port of
this machine and COM12, when asked for, is the check's own
pseudo-terminal; and kwvsim, the virtual device, serving it.

Wine's mount manager gives every /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM*
the first COM name that HKLM\\Software\\Wine\\Ports does not name, each time
the Wine server starts its devices; COM1 is this machine's /dev/ttyS0, a
real port, and the window starts with "COM1" in its port box. So COM1 to
COM32 are named there, with an empty value (no port), but for COM12, which
is given its pseudo-terminal, in the registry file itself before the server
first starts. A port found anyway goes to COM33 or later: its link and its
entry in HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM are removed once the devices
are up, and the server is kept running (wineserver -p) until the prefix is
stopped, so that they are not made again. All of it is read back and
checked, not trusted: the mount manager can crash while it starts (Wine's
services do now and then under emulation); then the devices are started
again, and at the third time COM12 is linked by hand.

The prefix also gets Wine's own fonts (fonts-wine: "MS Sans Serif" in its
Central European form among them), which this Wine looks for only in the
prefix's Fonts folder; without them every face is a stand-in.

Every step is bounded: making a prefix once hung for 20 minutes after its
wineserver died. Run as a program, it makes a prefix for other scripts
and then runs COMMAND, if given, with the ports hidden as well (wine from
PATH):
  python3 tests/system/wine.py PREFIX [COM12_TARGET] [-- COMMAND...]"""

import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import harness

FONTS = Path("/usr/share/wine/fonts")
PORTS = 32


class Wine:
    """A Wine (the system's, or the 32-bit one of scripts/wine32.sh) in a
    prefix, under the Polish locale (code page 1250)."""

    def __init__(self, wine, prefix, arch="win64", slow=False):
        self.wine = wine
        self.prefix = Path(prefix)
        self.arch = arch
        # Under emulation a program takes seconds to start.
        self.slow = slow

    @classmethod
    def of_build(cls, prefix=None):
        cfg = harness.config()
        i686 = cfg.kind == "i686"
        return cls(cfg.wine, prefix or cfg.path("wineprefix"), "win32" if i686 else "win64", i686)

    def bound(self, seconds):
        return seconds * 4 if self.slow else seconds

    def env(self, **more):
        env = dict(os.environ)
        env.update(WINEPREFIX=str(self.prefix), WINEDEBUG="-all", WINEARCH=self.arch,
                   LANG="pl_PL.UTF-8", LC_ALL="pl_PL.UTF-8",
                   WINEDLLOVERRIDES="winemenubuilder.exe=d")
        if os.path.isabs(self.wine):
            # Its wineserver and the Wine that Windows programs start.
            env["PATH"] = f"{Path(self.wine).parent}:{env['PATH']}"
        env.update(more)
        return env

    def command(self, *args):
        return [self.wine, *map(str, args)]

    def run(self, *args, what=None, timeout=60, check=True, env=None, **kw):
        return harness.run(self.command(*args), what or f"wine {' '.join(map(str, args))}",
                           self.bound(timeout), env=env or self.env(), check=check, **kw)

    def server(self, *args, timeout=60):
        return harness.run(["wineserver", *args], f"wineserver {' '.join(args)}",
                           self.bound(timeout), env=self.env(), check=False)

    def stop(self):
        """Ends every process of the prefix and its server."""
        self.server("-k")
        self.server("-w")

    def reg_query(self, key):
        """The values of a registry key: {name: data}; {} when it is not there."""
        result = self.run("reg", "query", key, check=False, what=f"reg query {key}",
                          timeout=30)
        values = {}
        for line in result.stdout.replace("\r", "").splitlines():
            found = re.match(r"^\s+(\S+)\s+REG_\w+\s*(.*)$", line)
            if found:
                values[found.group(1)] = found.group(2)
        return values

    def unix_path(self, windows_path):
        return self.run("winepath", "-u", windows_path).stdout.strip()

    def windows_path(self, unix_path):
        return self.run("winepath", "-w", unix_path).stdout.replace("\r", "").strip()

    def expand(self, variable):
        """A variable of the prefix's environment, as cmd expands it."""
        return self.run("cmd", "/c", f"echo %{variable}%").stdout.replace("\r", "").strip()

    # --- making the prefix

    def _write_ports(self, com12):
        registry = self.prefix / "system.reg"
        if not registry.exists():
            registry.write_text("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                                f"#arch={self.arch}\n\n")
        kept, skip = [], False
        for line in registry.read_text().splitlines():
            if line.startswith("["):
                skip = line.startswith("[Software\\\\Wine\\\\Ports]")
            if not skip:
                kept.append(line)
        kept.append("[Software\\\\Wine\\\\Ports]")
        for n in range(1, PORTS + 1):
            value = ""
            if n == 12 and com12:
                value = str(com12).replace("\\", "\\\\").replace('"', '\\"')
            kept.append(f'"COM{n}"="{value}"')
        registry.write_text("\n".join(kept) + "\n\n")

    def _links(self):
        devices = self.prefix / "dosdevices"
        return sorted(p.name for p in devices.iterdir()
                      if p.name.startswith(("com", "lpt")) and p.is_symlink())

    def check_ports(self, com12):
        """What the running prefix maps: COM12 alone (or nothing), in its
        links, in SERIALCOMM and in the Ports key."""
        want = ["com12"] if com12 else []
        links = self._links()
        assert links == want, f"the prefix maps {links}, not {want or 'nothing'}"
        if com12:
            target = os.readlink(self.prefix / "dosdevices" / "com12")
            assert target == str(com12), f"COM12 leads to {target}, not {com12}"
        listed = set(self.reg_query(r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM").values())
        assert listed <= {"COM12"}, f"SERIALCOMM lists {sorted(listed)}"
        ports = self.reg_query(r"HKLM\Software\Wine\Ports")
        expected = {f"COM{n}": (str(com12) if n == 12 and com12 else "")
                    for n in range(1, PORTS + 1)}
        assert ports == expected, f"HKLM\\Software\\Wine\\Ports holds {ports}"

    def make(self, com12=None, say=print):
        """A fresh prefix; its server kept running until stop()."""
        assert FONTS.is_dir(), "Wine's fonts are missing (package fonts-wine)"
        if shutil.which(self.wine) is None and not os.access(self.wine, os.X_OK):
            raise AssertionError(f"no Wine at {self.wine} (the 32-bit one: bash scripts/wine32.sh)")
        self.stop()
        shutil.rmtree(self.prefix, ignore_errors=True)
        for attempt in (1, 2, 3):
            self.prefix.mkdir(parents=True, exist_ok=True)
            self._write_ports(com12)
            try:
                self.run("wineboot", "--init", what="making the prefix (wineboot --init)",
                         timeout=150, check=False)
                made = (self.prefix / "drive_c/windows/system32/wineboot.exe").exists()
                failure = f"Wine made no prefix in {self.prefix}"
            except harness.Timeout as timeout:
                made, failure = False, str(timeout)
            if made:
                break
            assert attempt < 3, failure
            say(f"{failure}; its server ended, try {attempt + 1} of 3")
            self.stop()
            shutil.rmtree(self.prefix, ignore_errors=True)
        fonts = self.prefix / "drive_c/windows/Fonts"
        for font in FONTS.iterdir():
            target = fonts / font.name
            target.unlink(missing_ok=True)
            target.symlink_to(font)
        for attempt in (1, 2, 3):
            try:
                self._start_devices(com12, say)
                self.check_ports(com12)
                break
            except harness.Timeout as timeout:
                # A Wine program that hangs under emulation holds up every
                # later start in the prefix: its server is ended and the
                # devices started afresh.
                say(f"{timeout} (start {attempt} of 3)")
                if attempt == 3:
                    raise

    def _start_devices(self, com12, say):
        """Starts the prefix's devices until COM12 is mapped (linked by hand
        at the third time), and removes every other port they found."""
        link = self.prefix / "dosdevices" / "com12"
        for attempt in (1, 2, 3):
            self.stop()
            harness.run(["wineserver", "-p"], "wineserver -p", 30, env=self.env(), check=False)
            # Starts the devices, the mount manager among them, and waits
            # for them.
            self.run("wineboot", what="starting the prefix's devices (wineboot)", timeout=60,
                     check=False)
            if not com12 or link.is_symlink():
                break
            say(f"the mount manager did not map COM12 (start {attempt} of 3)")
        if com12 and not link.is_symlink():
            # Wine opens a COM port through its link; the mount manager's own
            # device is needed only for the list of ports.
            link.symlink_to(com12)
            say("COM12 linked to its pseudo-terminal by hand")
        for name in self._links():
            if name != "com12" or not com12:
                (self.prefix / "dosdevices" / name).unlink()
        # Every other entry of SERIALCOMM, the ports Windows programs list,
        # in one import.
        serialcomm = r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"
        others = [name for name, port in self.reg_query(serialcomm).items()
                  if not (com12 and port == "COM12")]
        if others:
            lines = ["REGEDIT4", "", "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]"]
            lines += ['"%s"=-' % name.replace("\\", "\\\\") for name in others]
            (self.prefix / "drive_c/ports.reg").write_text("\r\n".join(lines) + "\r\n")
            self.run("regedit", "/S", "C:\\ports.reg", check=False, timeout=30)
            (self.prefix / "drive_c/ports.reg").unlink()


class Device:
    """kwvsim on a pseudo-terminal, writing a JSON line for each frame it
    receives to its log (its ready line first)."""

    def __init__(self, log):
        self.log = Path(log)

    @staticmethod
    def start(kwvsim, link, log):
        Path(log).unlink(missing_ok=True)
        Path(log).touch()
        pid = harness.start_detached([str(kwvsim), "--json", "--link", str(link)], log)
        device = Device(log)
        harness.wait_until(f"kwvsim to serve {link}", lambda: device.count() >= 1, 10)
        return pid

    def lines(self):
        return self.log.read_text(errors="replace").splitlines()

    def count(self):
        """How many lines the device has written: frames are counted from it."""
        return len(self.lines())

    def frame(self, after):
        """The first frame after the first `after` lines, waited for (10 s):
        its bytes as kwvctl's dry run prints them."""
        lines = harness.wait_until(f"a frame at the device after its line {after}",
                                   lambda: len(self.lines()) > after and self.lines(), 10)
        return json.loads(lines[after]).get("frame", lines[after])


if __name__ == "__main__":
    harness.hide_serial_ports()
    args, command = sys.argv[1:], []
    if "--" in args:
        args, command = args[:args.index("--")], args[args.index("--") + 1:]
    Wine("wine", args[0], os.environ.get("WINEARCH", "win64")).make(
        args[1] if len(args) > 1 else None)
    if command:
        # Run where the ports are hidden too: a Wine server that this
        # command starts anew maps this machine's ports again.
        sys.exit(subprocess.run(command).returncode)
