"""The setup program and the zip of scripts/windows-package.sh, proven under
Wine as a Windows user meets them, in a prefix of their own whose only COM
port is COM12, the virtual device's pseudo-terminal.

The 64-bit pair (stage windows-setup) goes through every step. The shipped
32-bit setup (stage windows32) goes through the install, its entry and
shortcut, the installed window and the uninstall; the rest is the same NSIS
script and its logic, proven with the 64-bit pair."""

import json
import os
import re
import signal
import time
import zipfile
from pathlib import Path

import fixtures
import harness
import wine as winelib
from fixtures import cleanup_of, fixture, linux_kwvctl, say
from harness import SystemCase, config, load_state, only, save_state
from window import SENT, Driver

SETUP_STAGE = {"x86_64": "windows-setup"}
KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\kwv3r5n84h-programer"
MACHINE_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\kwv3r5n84h-programer"
TITLE = "KWV3R5N84H Programer"


def prefix():
    return winelib.Wine.of_build(load_state("setup-prefix")["prefix"])


def listing(w):
    """Every folder of the prefix, and every file with its size and time
    (but the drive links and the registry's own files), and the registry's
    software and environment keys (but Wine's own, which its desktop keeps,
    and the theme's colours and metrics, which Wine writes when the
    prefix's first window shows)."""
    lines = []
    for root, dirs, files in os.walk(w.prefix):
        if Path(root) == w.prefix:
            dirs[:] = [d for d in dirs if d != "dosdevices"]
        lines.extend(f"{(Path(root) / d).relative_to(w.prefix)}/" for d in dirs)
        for name in files:
            # The registry's files, and the temporary file Wine's server
            # saves them through, whenever it does.
            if not (name.endswith(".reg") or (Path(root) == w.prefix and name.startswith("reg")
                                              and name.endswith(".tmp"))):
                path = Path(root) / name
                st = path.lstat()
                lines.append(f"{path.relative_to(w.prefix)} {st.st_size} {st.st_mtime}")
    lines.sort()
    exported = config().state / "hive.reg"
    for hive in (r"HKCU\Software", r"HKCU\Environment", r"HKLM\Software"):
        exported.unlink(missing_ok=True)
        if w.run("reg", "export", hive, exported, "/y", check=False).returncode != 0:
            lines.append(f"no {hive}")
            continue
        skip = False
        for line in exported.read_bytes().decode("utf-16").replace("\r", "").splitlines():
            if line.startswith("["):
                skip = "\\Software\\Wine" in line or "\\ThemeManager" in line
            if not skip:
                lines.append(line)
    return lines


def user_programs(w):
    """Where a per-user install goes, as Windows names it."""
    return w.expand("LOCALAPPDATA") + "\\Programs\\KWV3R5N84H Programer"


def user_path(w):
    return w.reg_query(r"HKCU\Environment").get("Path", "")


def windows_text(name, kind="setup"):
    """A text of packaging/windows as the setup ("setup") or the zip ("zip")
    ships it: the lines for that kind alone, a UTF-8 mark, CR LF."""
    lines = []
    for line in (config().source / "packaging/windows" / name).read_text().splitlines():
        own = re.match(r"\[(setup|zip)\] (.*)", line)
        if not own:
            lines.append(line)
        elif own.group(1) == kind:
            lines.append(own.group(2))
    return b"\xef\xbb\xbf" + "".join(f"{line}\r\n" for line in lines).encode()


def uninstall(w, quiet, folder):
    """The quiet uninstall as a program that removes software starts it: its
    command line run as it stands, waited for. When it returns, the
    program's folder is gone."""
    line = config().state / "quiet-uninstall.bat"
    line.write_text(f"@{quiet}\r\n")
    w.run("cmd", "/c", w.windows_path(line), what="the quiet uninstall", timeout=180)
    assert not Path(folder).exists(), f"the quiet uninstall returned with {folder} still there"


@fixture("installed", requires=("setup-prefix", "setup-prefix-device", "setup-package"),
         stage=SETUP_STAGE, timeout=600, locks=("setup",),
         after=("FirstSetup.licence_page_shows_the_polish_copyright",))
def install():
    """A silent install, per user: the setup returns when it is done. What
    the prefix held before is kept, for the uninstall to be compared with."""
    w = prefix()
    (config().state / "setup-before.txt").write_text("\n".join(listing(w)))
    path_before = user_path(w)
    w.run(load_state("setup-package")["setup"], "/S", what="the silent setup", timeout=180)
    programs_win = user_programs(w)
    save_state("installed", programs_win=programs_win, programs=w.unix_path(programs_win),
               path_before=path_before)
    say(f"installed silently in {programs_win}")


@cleanup_of("installed")
def uninstalled():
    """The silent uninstall leaves no file, shortcut or key of the install,
    and nothing else of the prefix changed once Wine has done what a
    restart of Windows does (wineboot -r, which deletes the uninstaller's
    copy)."""
    w = prefix()
    state = load_state("installed")
    entry = w.reg_query(KEY)
    assert entry, "no uninstall entry to uninstall with"
    uninstall(w, entry["QuietUninstallString"], state["programs"])
    w.run("wineboot", "-r", check=False, timeout=120)
    assert not Path(state["programs"]).exists(), f"the uninstaller left {state['programs']}"
    assert not w.reg_query(KEY), "the uninstaller left the uninstall entry"
    before = (config().state / "setup-before.txt").read_text().splitlines()
    after = listing(w)
    changed = sorted(set(before) ^ set(after))
    assert not changed, "install and uninstall changed other files of the prefix:\n" + \
        "\n".join(changed[:40])
    say(f"the uninstall left nothing: {len(before)} files and keys compared")


class Installed(SystemCase):
    kinds = fixtures.WINDOWS
    stage = SETUP_STAGE
    requires = ("installed", "setup-prefix", "setup-prefix-device")
    locks = ("setup",)
    labels = ("setup",)
    chained = True

    def setUp(self):
        self.w = prefix()
        self.state = load_state("installed")
        self.programs = Path(self.state["programs"])
        self.device = fixtures.device("setup-prefix")

    def test_files_installed(self):
        for name in ("kwv3r5n84h-programer.exe", "kwvctl.exe", "README.txt", "copyright.txt",
                     "uninstall.exe"):
            self.assertTrue((self.programs / name).is_file(), f"{name} is not installed")

    @only("x86_64")
    def test_texts_are_the_polish_ones(self):
        """README.txt and copyright.txt are those of packaging/windows as
        Windows text, not the Linux README or the Debian copyright file."""
        for name in ("README.txt", "copyright.txt"):
            self.assertEqual((self.programs / name).read_bytes(), windows_text(name), name)

    def test_uninstall_entry(self):
        entry = self.w.reg_query(KEY)
        win = self.state["programs_win"]
        version = load_state("setup-package")["version"]
        self.assertEqual(entry.get("DisplayName"), TITLE)
        self.assertEqual(entry.get("DisplayVersion"), version)
        self.assertTrue(entry.get("Publisher"))
        self.assertEqual(entry.get("DisplayIcon"), f"{win}\\kwv3r5n84h-programer.exe,0")
        self.assertEqual(entry.get("UninstallString"), f'"{win}\\uninstall.exe" /CurrentUser')
        self.assertIn(f"/CurrentUser /S _?={win}&", entry.get("QuietUninstallString"))
        size = int(entry["EstimatedSize"], 0)
        files = sum(p.stat().st_size for p in self.programs.rglob("*") if p.is_file())
        self.assertLessEqual(abs(files // 1024 - size), 5, "EstimatedSize")

    def test_shortcut_leads_to_the_window(self):
        shortcut = Path(self.w.unix_path(self.w.expand("APPDATA") +
                                         "\\Microsoft\\Windows\\Start Menu\\Programs\\"
                                         f"{TITLE}.lnk"))
        self.assertTrue(shortcut.is_file(), f"no Start-menu shortcut at {shortcut}")
        self.assertIn(b"KWV3R5N84H Programer\\kwv3r5n84h-programer.exe", shortcut.read_bytes())
        self.assertEqual(user_path(self.w), self.state["path_before"],
                         "the setup changed the user's PATH without being asked")

    def kwvctl(self, *args, **kw):
        return self.w.run(self.programs / "kwvctl.exe", *args, **kw)

    @only("x86_64")
    def test_kwvctl_version_and_help(self):
        version = load_state("setup-package")["version"]
        out = self.kwvctl("--version").stdout.replace("\r", "").strip()
        self.assertEqual(out, f"kwvctl {version} ({TITLE})")
        help_text = self.kwvctl("--help").stdout.replace("\r", "")
        for shown in ("\\\\.\\COM12", "--port COM3", "0xC000013A"):
            self.assertIn(shown, help_text)
        self.assertNotRegex(help_text, r"/dev/|by-id|SIG(HUP|TERM)", "--help speaks of Linux")

    @only("x86_64")
    def test_kwvctl_lists_and_sends_through_com12(self):
        """--list-ports finds COM12 alone; COM12: and \\\\.\\COM12 both send
        through it."""
        names = [line.split("\t")[0] for line in
                 self.kwvctl("--list-ports").stdout.replace("\r", "").splitlines()]
        self.assertEqual(names, ["name", "COM12"])
        for port in ("COM12:", "\\\\.\\COM12"):
            with self.subTest(port=port):
                mark = self.device.count()
                self.kwvctl("--port", port, "eeprom")
                self.assertEqual(self.device.frame(mark),
                                 linux_kwvctl("--dry-run", "eeprom"))

    @only("x86_64")
    def test_kwvctl_ends_on_ctrl_c_after_a_whole_frame(self):
        """SIGINT reaches a Wine program as Ctrl+C: once the run is under
        way it ends after the frame in progress, with 0xC000013A (Wine
        passes on its last byte)."""
        frames = config().state / "ctrl-c-frames.txt"
        with open(frames, "wb") as out:
            running = harness.start(self.w.command(self.programs / "kwvctl.exe", "--dry-run",
                                                   "--repeat", "100000000", "eeprom"),
                                    env=self.w.env(), stdout=out)
        try:
            harness.wait_until("kwvctl.exe's first frames", lambda: frames.stat().st_size > 0,
                               self.w.bound(10))
            # The process started here is the program's own: Wine runs it in place.
            os.kill(running.pid, signal.SIGINT)
            status = running.wait(timeout=self.w.bound(30))
        finally:
            harness.kill_group(running.pid)
        self.assertEqual(status, 0xC000013A & 0xFF)
        last = frames.read_bytes().replace(b"\r", b"").decode().splitlines()[-1]
        self.assertEqual(last, linux_kwvctl("--dry-run", "eeprom"), "the last frame was cut")

    @only("x86_64")
    def test_polish_console_shows_polish_letters(self):
        """`wine cmd` in a pseudo-terminal under a Polish locale (code pages
        1250 and 852): kwvctl.exe's Polish letters shown, the console's
        output code page kept, frames byte-exact; redirected, in that code
        page, and JSON in UTF-8."""
        state = config().state
        work = state / "console"
        work.mkdir(exist_ok=True)
        harness.run(["x86_64-w64-mingw32-g++-posix", "-O2", "-static", "-o",
                     str(work / "console_code_page.exe"),
                     str(config().source / "tests/support/console_code_page.cpp")],
                    "building console_code_page.exe", 120)
        (work / "site.kwv").write_bytes(
            b"[EEPROM]\r\nTemperatura1=Kocio\xb3_\xb3\xf3d\x9f_\xbf\xf3\xb3w\r\n")
        w = self.w.windows_path(work)
        exe = f'"{self.state["programs_win"]}\\kwvctl.exe"'
        lines = ["@echo off", f"{w}\\console_code_page.exe",
                 f"{exe} --port COM12 --load {w}\\site.kwv eeprom",
                 f"{exe} -q load {w}\\site.kwv",
                 f"{exe} --port COM12 --load {w}\\site.kwv eeprom > {w}\\redirected.txt",
                 f"{exe} -q load {w}\\site.kwv > {w}\\loaded.txt",
                 f"{exe} --json load {w}\\site.kwv > {w}\\loaded.json",
                 f"{w}\\console_code_page.exe", "echo console-check-done"]
        (work / "console.bat").write_text("\r\n".join(lines) + "\r\n")
        tmux = ["tmux", "-L", f"kwv-console-{os.getpid()}"]
        mark = self.device.count()
        env = self.w.env()
        harness.run(tmux + ["new-session", "-d", "-x", "200", "-y", "50",
                            f"env LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 wine cmd /c "
                            f"'{w}\\console.bat'; sleep 600"], "tmux", 30, env=env)
        def ended():
            screen = harness.run(tmux + ["capture-pane", "-p", "-J"], "tmux", 30, env=env).stdout
            return screen if "console-check-done" in screen else ""

        try:
            screen = harness.wait_until("the console run to end", ended, self.w.bound(60),
                                        interval=0.2)
        finally:
            harness.run(tmux + ["kill-server"], "tmux kill-server", 30, env=env, check=False)
        expected = linux_kwvctl("--dry-run", "--load", str(work / "site.kwv"), "eeprom")
        self.assertEqual([self.device.frame(mark), self.device.frame(mark + 1)], [expected] * 2)
        self.assertIn('kwvctl: uwaga: t1.name ma 16 znaków; jego pole mieści 12, więc wysłano '
                      '"Kocioł_łódź_"', screen)
        shown = screen.splitlines()
        self.assertIn("Wysłano ramke z danymi", shown)
        self.assertIn("Edit34=Kocioł_łódź_żółw", shown)
        pages = {line for line in shown if line.isdigit()}
        self.assertEqual(len(pages), 1, f"the console's code page changed: {pages}")
        self.assertNotIn("65001", pages)
        # Redirected: in the console's output code page, as type and more
        # show it there; JSON lines in UTF-8.
        shown_in = f"cp{pages.pop()}"
        self.assertEqual((work / "redirected.txt").read_bytes(),
                         "Wysłano ramke z danymi\r\n".encode(shown_in))
        self.assertIn("Edit34=Kocioł_łódź_żółw\r\n".encode(shown_in),
                      (work / "loaded.txt").read_bytes())
        line = json.loads((work / "loaded.json").read_bytes().decode("utf-8"))
        self.assertEqual(line["boxes"]["t1.name"], "Kocioł_łódź_żółw")

    def test_installed_window_sends_on_a_click(self):
        """The installed window, started from where the shortcut leads, on an
        X server of its own: its port box set to COM12 and 'Zapisz EEPROM >'
        clicked with the mouse, it sends the configuration frame, and Alt+F4
        closes it with exit code 0."""
        display = load_state("setup-display")["display"]
        window = harness.start(self.w.command(self.programs / "kwv3r5n84h-programer.exe"),
                               env=self.w.env(DISPLAY=display))
        try:
            driver = Driver(self.w, "setup-display")
            try:
                driver.probe.waits("wait", timeout=200)
                driver.set_port("COM12")
                mark = self.device.count()
                self.assertEqual(driver.click("SpeedButton19"), SENT)
                self.assertEqual(self.device.frame(mark), linux_kwvctl("--dry-run", "eeprom"))
                driver.screen.close_window()
                self.assertEqual(window.wait(timeout=self.w.bound(30)), 0)
            finally:
                driver.close()
        finally:
            harness.kill_group(window.pid)


Installed.test_installed_window_sends_on_a_click.requires = ("setup-display",)


class AfterUninstall(SystemCase):
    """What the 64-bit setup and zip do beyond the plain install, each
    started once the plain install is gone."""

    kinds = ("x86_64",)
    stage = SETUP_STAGE
    requires = ("setup-prefix", "setup-package")
    locks = ("setup",)
    labels = ("setup",)
    chained = True
    after = ("fixture.installed.end",)

    def setUp(self):
        self.w = prefix()
        self.package = load_state("setup-package")

    def test_zip_runs_from_its_folder(self):
        """The zip unpacks anywhere; its kwvctl.exe --dry-run eeprom gives the
        configuration frame and writes nothing outside its folder."""
        before = listing(self.w)
        folder = config().state / "unzipped"
        harness.run(["rm", "-rf", str(folder)], "rm", 30)
        with zipfile.ZipFile(self.package["zip"]) as unpacked:
            unpacked.extractall(folder)
        inside = folder / f"kwv3r5n84h-programer-{self.package['version']}"
        self.assertEqual(sorted(p.name for p in inside.iterdir()),
                         ["README.txt", "copyright.txt", "kwv3r5n84h-programer.exe", "kwvctl.exe"])
        got = self.w.run(inside / "kwvctl.exe", "--dry-run", "eeprom").stdout
        self.assertEqual(got.replace("\r", "").strip(), linux_kwvctl("--dry-run", "eeprom"))
        self.assertEqual(listing(self.w), before, "the zip's program wrote in the prefix")
        # Its own README, which speaks of its folder, not of a Start menu or
        # an uninstaller.
        readme = (inside / "README.txt").read_bytes()
        self.assertEqual(readme, windows_text("README.txt", "zip"))
        self.assertNotIn("menu Start", readme.decode("utf-8-sig"))
        self.assertNotIn("uninstall.exe", readme.decode("utf-8-sig"))

    def test_add_to_path(self):
        """/AddToPath puts the folder after what the user's PATH holds, and
        the uninstall takes it out."""
        self.w.run("reg", "add", r"HKCU\Environment", "/v", "Path", "/t", "REG_EXPAND_SZ", "/d",
                   "C:\\tools", "/f")
        self.w.run(self.package["setup"], "/S", "/AddToPath", timeout=180)
        programs_win = user_programs(self.w)
        self.assertEqual(user_path(self.w), f"C:\\tools;{programs_win}")
        uninstall(self.w, self.w.reg_query(KEY)["QuietUninstallString"],
                  self.w.unix_path(programs_win))
        self.assertEqual(user_path(self.w), "C:\\tools")

    def test_all_users(self):
        """/AllUsers: Program Files, the entry in HKLM, the shortcut in the
        common Start menu; and all of it removed again, and nothing else:
        the system's list of installed programs stays, even empty, and
        nothing is left in the temporary folder."""
        machine_list = MACHINE_KEY.rsplit("\\", 1)[0]
        self.w.run("reg", "add", machine_list, "/f")
        temp = Path(self.w.unix_path(self.w.expand("TEMP")))
        temp_before = sorted(p.name for p in temp.iterdir())
        self.w.run(self.package["setup"], "/S", "/AllUsers", timeout=180)
        machine_win = self.w.expand("ProgramFiles") + "\\KWV3R5N84H Programer"
        machine = Path(self.w.unix_path(machine_win))
        self.assertTrue((machine / "kwvctl.exe").is_file(), f"not installed in {machine_win}")
        quiet = self.w.reg_query(MACHINE_KEY).get("QuietUninstallString")
        self.assertIn("/AllUsers /S", quiet)
        shortcut = Path(self.w.unix_path(self.w.expand("ProgramData") +
                                         f"\\Microsoft\\Windows\\Start Menu\\Programs\\{TITLE}.lnk"))
        self.assertTrue(shortcut.is_file(), "no shortcut in the common Start menu")
        self.assertFalse(self.w.reg_query(KEY), "/AllUsers wrote a per-user entry")
        uninstall(self.w, quiet, machine)
        self.assertFalse(machine.exists() or shortcut.exists(), "files left")
        self.assertFalse(self.w.reg_query(MACHINE_KEY), "the entry is left")
        self.assertEqual(self.w.run("reg", "query", machine_list, check=False).returncode, 0,
                         "the uninstall deleted the system's list of installed programs")
        self.assertEqual(sorted(p.name for p in temp.iterdir()), temp_before,
                         "the uninstall left something in the temporary folder")


class FirstSetup(SystemCase):
    """The setup as a user first meets it, on a prefix where nothing was
    installed yet: the silent installs and uninstalls of the other cases
    run after it (after them, its first page was seen not to show)."""

    kinds = ("x86_64",)
    stage = SETUP_STAGE
    requires = ("setup-prefix", "setup-package", "setup-display")
    locks = ("setup",)
    labels = ("setup",)

    def setUp(self):
        self.w = prefix()
        self.package = load_state("setup-package")

    def test_licence_page_shows_the_polish_copyright(self):
        """The setup as a user runs it: the page after the welcome shows the
        licence, the Polish copyright text; cancelled there, it ends."""
        display = load_state("setup-display")["display"]
        setup_title = f"Instalator {TITLE}"
        shown = harness.start(self.w.command(self.package["setup"]),
                              env=self.w.env(DISPLAY=display))
        driver = Driver(self.w, "setup-display")
        try:
            driver.probe.waits("text-in", setup_title, "Button")
            driver.screen.xdotool("search", "--sync", "--name", f"^{setup_title}",
                                  "windowactivate", "--sync")
            driver.screen.keys("Return")
            licence = driver.probe.waits("text-in", setup_title, "RichEdit20W")
            shown_text = licence.replace("\r\n", "\n").replace("\r", "\n")
            self.assertEqual(shown_text.strip("\n"),
                             (config().source / "packaging/windows/copyright.txt")
                             .read_text().strip("\n"))
            # Polish throughout: no English name of the owners.
            self.assertNotIn("developers", shown_text)
            # Cancel, and yes to the question whether to leave.
            driver.screen.keys("Escape")
            time.sleep(1)
            driver.screen.keys("Return")
            shown.wait(timeout=self.w.bound(10))
        finally:
            driver.close()
            harness.kill_group(shown.pid)
