#!/usr/bin/env python3
"""Pictures of both windows in the states a technician meets: the Qt window
on an X server of its own, the Win32 window under Wine in a fresh prefix
whose only COM port, COM12, leads to the virtual device.

  screenshots.py BUILD_TEST_FOLDER BUILD_WINDOWS_FOLDER OUTPUT_FOLDER NAME_PREFIX

BUILD_TEST_FOLDER is a Linux build (its Qt window and kwvsim),
BUILD_WINDOWS_FOLDER a 64-bit Windows build (its window and the probe of
its tests). Writes OUTPUT_FOLDER/{qt,win32}-NAME_PREFIX-STATE.png, each the
window alone, each from a window started afresh, for the states:
  status-warning  a send with Adres "5a", Adres Nowy 300, Korekta T1 300 and
                  Korekta T2 "1,5", which goes out other than typed
  status-failure  a send to a port that is not there (ttyUSB9, COM7)
  port-box        "COM12" typed into the port box, the focus moved on (Tab)
  cut-name        Nazwa T1 loaded as "Zbiornik główny wody", longer than the
                  frame carries, the focus in another box

The machine's serial ports are hidden from all of it (/dev/null over each),
and home and settings folders are in a temporary folder."""

import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
import window  # noqa: E402
import wine as winelib  # noqa: E402
from fixtures import start_display  # noqa: E402

SOURCE = Path(__file__).resolve().parents[2]
POLISH = {"LANG": "pl_PL.UTF-8", "LC_ALL": "pl_PL.UTF-8"}

PORT, ADDRESS, NEW_ADDRESS = "Edit25", "Edit26", "Edit30"
CORRECTION_T1, CORRECTION_T2 = "Edit27", "Edit28"
EEPROM = "SpeedButton19"  # "Zapisz EEPROM >"
CUT_NAME = "Zbiornik główny wody"
# Where the pointer rests for a picture: off the window, so that no tooltip shows.
PARKED = (1270, 1010)


def say(text):
    print(text, flush=True)


class Screen(window.Screen):
    """The mouse and keys of the X server started here."""

    def __init__(self, display):
        self.display = display

    def visible(self, title=window.TITLE):
        """The X windows shown with the title."""
        result = harness.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                             "xdotool search", 30, check=False,
                             env=dict(os.environ, DISPLAY=self.display))
        return result.stdout.split()

    def grab(self, window_id, path):
        harness.run(["import", "-window", window_id, "-strip", str(path)], f"grabbing {path}", 60,
                    env=dict(os.environ, DISPLAY=self.display))

    def pixels(self, window_id, crop):
        """The window's pixels within crop (width x height + left + top)."""
        return harness.run(["import", "-window", window_id, "-crop", crop, "rgb:-"],
                           "reading the window's pixels", 60, text=False,
                           env=dict(os.environ, DISPLAY=self.display)).stdout

    def settled(self, window_id, crop, before, what, timeout=20):
        """Waits until the pixels within crop differ from `before` and hold
        still for two looks in a row."""
        last = [before]

        def changed_and_still():
            now = self.pixels(window_id, crop)
            still = now != before and now == last[0]
            last[0] = now
            return still

        harness.wait_until(what, changed_and_still, timeout, interval=0.3)

    def one_window(self, what, timeout):
        return harness.wait_until(what, lambda: len(self.visible()) == 1 and self.visible()[0],
                                  timeout)

    def none_left(self, timeout=30):
        harness.wait_until("the window to be gone from the screen", lambda: not self.visible(),
                           timeout)


class QtWindow:
    """The Qt window under the Polish locale, its working folder `folder`."""

    STATUS = "761x28+0+345"  # the bottom of the window, the status line within

    def __init__(self, exe, screen, folder, table):
        self.screen, self.table = screen, table
        env = dict(os.environ, DISPLAY=screen.display, QT_QPA_PLATFORM="xcb", **POLISH)
        self.process = harness.start([str(exe)], env=env, cwd=str(folder))
        self.id = screen.one_window("the Qt window to show", 30)
        # Where the window's inside starts on the screen (xdotool's geometry
        # of a window that the window manager framed is the frame's): the
        # pointer put on its corner, and read back.
        screen.xdotool("mousemove", "--window", self.id, 0, 0)
        where = screen.xdotool("getmouselocation", "--shell")
        place = dict(line.split("=", 1) for line in where.split())
        self.origin = int(place["X"]), int(place["Y"])

    def close(self):
        harness.end_group(self.process.pid, "the Qt window")
        self.screen.none_left()

    def point_of(self, name):
        left, top, width, height = self.table[name][1]
        return self.origin[0] + left + width // 2, self.origin[1] + top + height // 2

    def type_into(self, name, text):
        """A click into the box, its text selected and typed over."""
        self.screen.move_to(*self.point_of(name))
        self.screen.click()
        self.screen.keys("ctrl+a")
        self.screen.type(text)

    def click(self, name):
        """A click on a button; waits for the status line to change."""
        before = self.screen.pixels(self.id, self.STATUS)
        self.screen.move_to(*self.point_of(name))
        self.screen.click()
        self.screen.move_to(*PARKED)
        self.screen.settled(self.id, self.STATUS, before, f"the status line after {name}")

    def load(self, path):
        """Ctrl+O in the Adres box, the file's path typed into the dialog."""
        self.screen.move_to(*self.point_of(ADDRESS))
        self.screen.click()
        self.screen.keys("ctrl+o")
        harness.wait_until("the load dialog to take the focus",
                           lambda: self.active() not in ("", self.id), 20)
        self.screen.type(str(path))
        self.screen.keys("Return")
        harness.wait_until("the load dialog to close", lambda: self.active() == self.id, 20)

    def active(self):
        return harness.run(["xdotool", "getactivewindow"], "xdotool getactivewindow", 30,
                           check=False, env=dict(os.environ, DISPLAY=self.screen.display)
                           ).stdout.strip()

    def grab(self, path):
        self.screen.move_to(*PARKED)
        whole = "761x373+0+0"
        harness.wait_until("the window to hold still",
                           lambda: self.screen.pixels(self.id, whole) == self.screen.pixels(
                               self.id, whole), 20, interval=0.5)
        self.screen.grab(self.id, path)


class Win32Window(window.Driver):
    """The Win32 window in the prefix, driven with the mouse and the keys;
    the probe reads its boxes back."""

    def __init__(self, exe, probe_exe, wine, screen, table, log):
        self.wine, self.screen, self.table, self.port_set = wine, screen, table, None
        self.pid = harness.start_detached(["wine", str(exe)], log,
                                          env=wine.env(DISPLAY=screen.display))
        self.probe = window.Probe(probe_exe, wine, screen.display)
        self.probe.waits("wait", timeout=200)
        self.id = screen.one_window("the Win32 window to show", 60)

    def close(self):
        self.probe.close()
        harness.end_group(self.pid, "the Win32 window")
        self.screen.none_left()

    def type_into(self, name, text):
        """The box emptied, a click into it, the text typed with the keys
        and read back."""
        self.probe.set(name, "")
        self.click_into(name)
        self.screen.type(text)
        held = self.probe.until(text, "get", name, timeout=10)
        if held != text:
            raise AssertionError(f"{name} holds '{held}' after '{text}' was typed")
        if name == PORT:
            self.port_set = text

    def load(self, path):
        """Ctrl+O in the Adres box, the file's Windows path typed into the dialog."""
        self.click_into(ADDRESS)
        self.screen.keys("ctrl+o")
        self.probe.waits("dialog")
        name = self.wine.windows_path(path)
        self.screen.type(name)
        self.probe.until(name, "dialog-text")
        self.screen.keys("Return")
        self.probe.waits("no-dialog")

    def grab(self, path):
        self.screen.move_to(*PARKED)
        self.eventually("no tooltip on the screen", lambda: not self.probe.ok("tip"))
        time.sleep(0.5)  # the last paint after the probe's answer
        self.screen.grab(self.id, path)


def kwv_file(folder, kwvctl):
    """A configuration file with the start texts, but Nazwa T1, as the
    Linux kwvctl saves it (in the window's code page)."""
    path = folder / "zbiornik.kwv"
    harness.run([str(kwvctl), "save", str(path), f"t1.name={CUT_NAME}"], "kwvctl save", 30)
    return path


def states(start, port_warning, port_failure, out, kwv, device):
    """Each state in a window started afresh; start() returns it."""
    w = start()
    try:
        w.type_into(PORT, port_warning)
        for box, text in ((ADDRESS, "5a"), (NEW_ADDRESS, "300"), (CORRECTION_T1, "300"),
                          (CORRECTION_T2, "1,5")):
            w.type_into(box, text)
        sent = device.count()
        w.click(EEPROM)
        harness.wait_until("the device to get the frame", lambda: device.count() > sent, 20)
        w.grab(out("status-warning"))
    finally:
        w.close()
    w = start()
    try:
        w.type_into(PORT, port_failure)
        w.click(EEPROM)
        w.grab(out("status-failure"))
    finally:
        w.close()
    w = start()
    try:
        w.type_into(PORT, "COM12")
        w.screen.keys("Tab")
        w.grab(out("port-box"))
    finally:
        w.close()
    w = start()
    try:
        w.load(kwv)
        w.grab(out("cut-name"))
    finally:
        w.close()


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "wine", "import")
               if shutil.which(tool) is None]
    if missing:
        raise SystemExit(f"missing: {', '.join(missing)} ('import' is ImageMagick's; "
                         "scripts/install-deps.sh installs the others)")
    harness.hide_serial_ports()
    linux, windows, output, prefix = (*map(Path, sys.argv[1:4]), sys.argv[4])
    linux, windows, output = linux.resolve(), windows.resolve(), output.resolve()
    output.mkdir(parents=True, exist_ok=True)
    work = Path(tempfile.mkdtemp(prefix="kwv-screenshots-"))
    for variable, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                             ("XDG_CACHE_HOME", "cache"), ("XDG_DATA_HOME", "data"),
                             ("XDG_RUNTIME_DIR", "runtime")):
        (work / folder).mkdir(mode=0o700)
        os.environ[variable] = str(work / folder)
    table = window.read_table(SOURCE)
    running = []
    wine = winelib.Wine("wine", work / "prefix")
    try:
        display, xvfb, wm = start_display(work, "display")
        running += [(wm, "openbox"), (xvfb, "Xvfb")]
        screen = Screen(display)
        # One device for both windows: the Qt window reaches it as ./s1 (the
        # port box takes six characters), the Win32 window as COM12.
        link = work / "s1"
        running.insert(0, (winelib.Device.start(linux / "tools/kwvsim", link, work / "sim.log"),
                           "kwvsim"))
        device = winelib.Device(work / "sim.log")
        kwv = kwv_file(work, linux / "tools/kwvctl")

        def qt():
            return QtWindow(linux / "app/qt/kwv3r5n84h-programer", screen, work, table)

        say("the Qt window")
        states(qt, "./s1", "ttyUSB9", lambda s: output / f"qt-{prefix}-{s}.png", kwv, device)

        say("a Wine prefix whose only COM port is COM12")
        wine.make(link, say=say)

        def win32():
            return Win32Window(windows / "app/win32/kwv3r5n84h-programer.exe",
                               windows / "tests/window_probe.exe", wine, screen, table,
                               work / "window.log")

        say("the Win32 window")
        states(win32, "COM12", "COM7", lambda s: output / f"win32-{prefix}-{s}.png", kwv, device)
    finally:
        wine.stop()
        for pid, what in running:
            harness.end_group(pid, what)
        shutil.rmtree(work, ignore_errors=True)
    for picture in sorted(output.glob(f"*-{prefix}-*.png")):
        say(f"{picture} ({picture.stat().st_size} bytes)")


if __name__ == "__main__":
    main()
