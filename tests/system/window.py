"""Driving the Win32 window under Wine as the operator does: the mouse and
the keys through xdotool on the fixture's X server, and the probe
(tests/win32/window_probe.exe) that reads and sets its controls.

The probe serves one check's process for its whole life. Every request
carries an id, echoed on every line of its answer: an answer that comes
after its reader gave up on it is recognised and dropped, never read as the
answer to a later request."""

import itertools
import os
import queue
import subprocess
import threading
import time

import harness
import wine as winelib
from harness import config, load_state

TITLE = "KWV3R5N84H Programer v.1"
SENT = "Wysłano ramke z danymi"
NOT_OPENED = "Nie można otworzyc portu"


class ProbeError(AssertionError):
    pass


class Probe:
    def __init__(self, exe, wine, display):
        self.wine = wine
        self.process = harness.start(wine.command(exe, "serve"), env=wine.env(DISPLAY=display),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.lines = queue.Queue()
        self.ids = itertools.count(1)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            self.lines.put(raw.decode("utf-8", "replace").rstrip("\r\n"))
        self.lines.put(None)

    def close(self):
        try:
            self.process.stdin.close()
            self.process.wait(timeout=self.wine.bound(10))
        except (subprocess.TimeoutExpired, OSError):
            pass
        harness.kill_group(self.process.pid)

    def ask(self, *words, timeout=60):
        """One request: its status and the lines of its answer."""
        request = f"{os.getpid()}.{next(self.ids)}"
        line = "\t".join([request, *map(str, words)]) + "\n"
        self.process.stdin.write(line.encode())
        self.process.stdin.flush()
        answer = []
        deadline = time.monotonic() + self.wine.bound(timeout)
        while True:
            try:
                got = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise ProbeError(f"the probe did not answer '{' '.join(map(str, words))}' "
                                 f"within {self.wine.bound(timeout)} s")
            if got is None:
                raise ProbeError(f"the probe ended while answering '{' '.join(map(str, words))}'")
            owner, _, text = got.partition("\t")
            if owner != request:
                continue  # a late answer to an earlier request
            if text.startswith("kwv-probe-end "):
                return int(text.split()[1]), "\n".join(answer)
            answer.append(text)

    def ok(self, *words, timeout=60):
        return self.ask(*words, timeout=timeout)[0] == 0

    def must(self, *words, timeout=60):
        """The answer of a request that must succeed."""
        status, answer = self.ask(*words, timeout=timeout)
        if status != 0:
            raise ProbeError(f"probe {' '.join(map(str, words))}: {answer}")
        return answer

    def waits(self, *words, timeout=60):
        """The answer of a request that waits for something in the window
        (a dialog, its end, another program's window): asked again, each
        time afresh, until it succeeds, for the check's own bound (the
        probe gives up on each wait after 20 s)."""
        deadline = time.monotonic() + self.wine.bound(timeout)
        while True:
            status, answer = self.ask(*words, timeout=timeout)
            if status == 0:
                return answer
            if time.monotonic() > deadline:
                raise ProbeError(f"probe {' '.join(map(str, words))}: {answer}")

    def get(self, name):
        return self.must("get", name)

    def set(self, name, text):
        self.must("set", name, text)

    def until(self, expected, *words, timeout=15):
        """Asks until the answer is `expected` (the window answers what it
        was sent when it gets to it), each time with a fresh request;
        returns the last answer."""
        return self.until_true(lambda answer: answer == expected, *words, timeout=timeout)

    def until_true(self, good, *words, timeout=15):
        """Asks until good(answer) holds, each time with a fresh request;
        returns the last answer."""
        deadline = time.monotonic() + self.wine.bound(timeout)
        while True:
            status, answer = self.ask(*words)
            if status == 0 and good(answer) or time.monotonic() > deadline:
                return answer
            time.sleep(0.1)


class Screen:
    """The mouse and keyboard of a fixture's X server."""

    def __init__(self, display="display"):
        self.display = load_state(display)["display"]

    def xdotool(self, *args, timeout=30):
        return harness.run(["xdotool", *map(str, args)], f"xdotool {' '.join(map(str, args))}",
                           timeout, env=dict(os.environ, DISPLAY=self.display)).stdout

    def move_to(self, x, y):
        # xdotool's --sync waits for the pointer to move, so it is used only
        # when the pointer is elsewhere: where it is already, it would wait
        # its whole timeout for a motion that never comes.
        where = self.xdotool("getmouselocation", "--shell")
        here = {k: v for k, _, v in (line.partition("=") for line in where.splitlines())}
        if (here.get("X"), here.get("Y")) != (str(x), str(y)):
            self.xdotool("mousemove", "--sync", x, y)

    def click(self):
        self.xdotool("click", "1")

    def keys(self, *keys):
        self.xdotool("key", "--delay", "50", *keys)

    def type(self, text, delay=20):
        self.xdotool("type", "--delay", delay, text)

    def close_window(self):
        """Alt+F4 on the window; Escape first, which the window ignores, but
        which closes a dialog that opened late."""
        self.xdotool("search", "--name", f"^{TITLE}$", "windowactivate", "--sync")
        self.xdotool("key", "--delay", "200", "Escape", "alt+F4")


def read_table(source=None):
    """tests/window_table.txt, written by hand: {name: (kind, place, max, text)};
    of the source folder of the build's configuration, or of `source`."""
    rows = {}
    table = (source or config().source) / "tests/window_table.txt"
    for line in table.read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        fields = [f.strip() for f in line.split(" | ")]
        if len(fields) >= 4:
            fields += [""] * (5 - len(fields))
            rows[fields[0]] = (fields[1], tuple(map(int, fields[2].split())), fields[3],
                               fields[4])
    return rows


class Driver:
    """The window of the fixture, its probe, the screen, the device at COM12
    and the Linux kwvctl that says what a send must give."""

    def __init__(self, wine=None, display="display"):
        cfg = config()
        self.wine = wine or winelib.Wine.of_build()
        self.screen = Screen(display)
        self.probe = Probe(cfg.path("tests/window_probe.exe"), self.wine, self.screen.display)
        self.table = read_table()
        self.port_set = None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        self.probe.close()

    # --- what the cases use

    def set_port(self, name):
        """The port box set to `name` and read back (with fresh requests, a
        few times, before it counts as not holding it); every click after
        it checks that the box still holds it, so that no click sends to a
        port the check did not choose."""
        self.probe.set("Edit25", name)
        held = self.probe.until(name, "get", "Edit25", timeout=3)
        if held != name:
            raise AssertionError(f"the port box holds '{held}' after it was set to '{name}'")
        self.port_set = name

    def point_of(self, name):
        """The middle of a control on the screen, from its place in the
        table scaled to the window's DPI."""
        x, y, dpi = map(int, self.probe.must("origin").split())
        left, top, width, height = self.table[name][1]
        return (x + int((left + width / 2) * dpi / 96), y + int((top + height / 2) * dpi / 96))

    def click(self, name):
        """A click with the mouse on a button; the status line it leaves.
        The line is marked first, so that the text read back is the click's
        own. Refused when the port box holds a port the check did not set."""
        port = self.probe.until(self.port_set, "get", "Edit25", timeout=3)
        if self.port_set is None or port != self.port_set:
            raise AssertionError(f"the port box holds '{port}', not the port the check set "
                                 f"('{self.port_set}'): no click")
        self.probe.set("Label1", "-")
        self.screen.move_to(*self.point_of(name))
        self.screen.click()
        return self.wait_status()

    def wait_status(self, timeout=60):
        deadline = time.monotonic() + self.wine.bound(timeout)
        while True:
            status = self.probe.get("Label1")
            if status != "-" or time.monotonic() > deadline:
                return status
            time.sleep(0.1)

    def away(self):
        """The mouse on a label, where the window shows no tooltip, so that
        the next control it rests on shows its own afresh."""
        self.screen.move_to(*self.point_of("Label2"))
        harness.wait_until("no tooltip to show", lambda: not self.probe.ok("tip"),
                           self.wine.bound(10))

    def tip_of(self, name):
        """The mouse comes from a label to rest on a control: the text of
        the tooltip that shows, or None."""
        self.away()
        self.screen.move_to(*self.point_of(name))
        deadline = time.monotonic() + self.wine.bound(10)
        while time.monotonic() < deadline:
            status, text = self.probe.ask("tip")
            if status == 0:
                self.away()
                return text
            time.sleep(0.1)
        return None

    def no_tip_of(self, name):
        """The mouse rests on a control, and no tooltip shows."""
        self.away()
        self.screen.move_to(*self.point_of(name))
        shown = not self.probe.ok("no-tip")
        self.away()
        return not shown

    def click_into(self, name):
        """A click with the mouse into a box, which takes the focus."""
        self.screen.move_to(*self.point_of(name))
        self.screen.click()
        self.away()
        focus = self.probe.until_true(lambda f: f.startswith(name + " "), "focus", timeout=10)
        if not focus.startswith(name + " "):
            raise AssertionError(f"a click into {name} left the focus in '{focus}'")

    def eventually(self, what, check, timeout=60):
        """What is read off the screen follows the window's state a paint
        later: check until it holds."""
        return harness.wait_until(what, check, self.wine.bound(timeout))

    def ink(self, box):
        return self.probe.must("ink", box)

    def bold_arrows(self):
        """The 21 '>' are drawn bold: strokes of two pixels and more, so that
        a row of the caption holds at least two and a half of its green
        pixels on average (a stroke of one pixel holds fewer than two).
        Returns what is wrong, or nothing."""
        for n in range(1, 24):
            if n in (19, 21):
                continue
            rows, pixels = map(int, self.probe.must("caption", f"SpeedButton{n}").split())
            if 2 * pixels < 5 * rows:
                return f"SpeedButton{n}: its '>' has {pixels} green pixels in {rows} rows"
        return ""

    def layout_faults(self):
        """Every box and label where the table places it, with its maximum
        length and its text, at the window's DPI; of a label, which sizes
        itself to its text, the left and top edges, and at least its width.
        The table's buttons are drawn on the window's surface, not windows:
        the clicks find them. Returns what differs."""
        wrong, seen = [], set()
        for line in self.probe.must("layout").splitlines():
            name, cls, place, limit, text = (line.split(" | ", 4) + [""] * 5)[:5]
            seen.add(name)
            if name not in self.table:
                wrong.append(f"{name}: not in the table")
                continue
            kind, want, want_limit, want_text = self.table[name]
            cls = cls.lower()
            if (kind == "edit") != (cls == "edit") or (kind != "edit" and cls != "static"):
                wrong.append(f"{name}: a {cls} window, the table has a {kind}")
                continue
            got = tuple(map(int, place.split()))
            if kind == "label":
                if got[:2] != want[:2]:
                    wrong.append(f"{name}: at left top {got[:2]}, the table has {want[:2]}")
                if got[2] < want[2]:
                    wrong.append(f"{name}: {got[2]} wide, narrower than the table's {want[2]}")
            elif got != want:
                wrong.append(f"{name}: at {got}, the table has {want}")
            if limit != want_limit:
                wrong.append(f"{name}: maximum length {limit}, the table has {want_limit}")
            if text != want_text:
                wrong.append(f'{name}: shows "{text}", the table has "{want_text}"')
        for name, row in self.table.items():
            if row[0] in ("edit", "label", "status") and name not in seen:
                wrong.append(f"{name}: missing from the window")
        return wrong

    def widest_numbers(self):
        """The widest numbers the address and correction boxes take; whether
        each shows whole."""
        self.probe.set("Edit26", "255")
        self.probe.set("Edit30", "255")
        boxes = ["Edit27", "Edit28", "Edit29", "Edit31", "Edit32", "Edit33"]
        for box in boxes:
            self.probe.set(box, "-128")
        return self.probe.ask("fits", "Edit26", "Edit30", *boxes)
