"""The fixtures of the system checks: what several cases share (a Wine
prefix, the virtual device on its COM12, an X server with its window
manager, the running window, the installed setup), each made by a CTest
test of its own and ended by another, handing what it made to the cases
through a file in the build folder (harness.save_state)."""

import os
import subprocess
from pathlib import Path

import harness
import wine as winelib
from harness import config, load_state, save_state

WINDOWS = ("x86_64", "i686")


class Fixture:
    """A fixture: `setup` makes it, `cleanup` ends it (and may check what
    was left, as a case does); both as CTest tests. A fixture that leaves
    nothing running has nothing to end."""

    def __init__(self, name, kinds, setup, cleanup, requires=(), stage=None, timeout=600,
                 locks=(), after=(), cost=0):
        self.name, self.kinds, self.requires = name, kinds, requires
        self.setup, self.cleanup = setup, cleanup
        self.stage, self.timeout, self.locks, self.after = stage, timeout, locks, after
        self.cost = cost


FIXTURES = {}


def fixture(name, kinds=WINDOWS, **options):
    def register(setup):
        FIXTURES[name] = Fixture(name, kinds, setup, lambda: None, **options)
        return setup

    return register


def cleanup_of(name):
    def register(cleanup):
        FIXTURES[name].cleanup = cleanup
        return cleanup

    return register


def say(text):
    print(text, flush=True)


# --- the Linux tools the Windows checks stand on


@fixture("host", timeout=900)
def host_setup():
    """kwvctl, which gives the expected frames, and kwvsim, which stands for
    the device: a Linux build's, or built here."""
    cfg = config()
    tools = cfg.host_tools
    if tools is None:
        folder = cfg.path("host")
        harness.run(["cmake", "-S", str(cfg.source), "-B", str(folder), "-DKWV_WINDOW=OFF",
                     "-DKWV_TESTS=OFF", "-DCMAKE_BUILD_TYPE=Release"], "configuring the Linux tools",
                    300)
        harness.run(["cmake", "--build", str(folder), "-j2", "--target", "kwvctl", "kwvsim"],
                    "building the Linux tools", 800)
        tools = folder / "tools"
    for tool in ("kwvctl", "kwvsim"):
        assert (tools / tool).exists(), f"no {tool} in {tools}"
    save_state("host", tools=str(tools))


def host_tool(name):
    return Path(load_state("host")["tools"]) / name


def linux_kwvctl(*args):
    """What the Linux kwvctl prints: the frames a send must give."""
    return harness.run([str(host_tool("kwvctl")), *args], f"kwvctl {' '.join(args)}",
                       30).stdout.strip()


# --- the prefixes and their devices


def prefix_fixture(name, folder, link, stage=None):
    """A fresh prefix in the build folder whose only COM port, COM12, is the
    pseudo-terminal `link` (in system/), and the device on it. Under
    emulation, a prefix made beside another prefix or a suite's run was
    seen to hang or to come out empty: those take the lock "wine-boot"."""

    @fixture(name, stage=stage, timeout=1500, locks=("wine-boot",))
    def setup():
        cfg = config()
        w = winelib.Wine.of_build(cfg.path(folder))
        com12 = cfg.state.parent / link
        w.make(com12, say=say)
        if cfg.kind == "i686":
            arch = w.run("cmd", "/c", "echo %PROCESSOR_ARCHITECTURE%").stdout.strip()
            assert arch == "x86", f"the prefix runs programs as '{arch}', not x86"
        save_state(name, prefix=str(w.prefix), com12=str(com12))
        say(f"{w.prefix}: a fresh {w.arch} prefix whose only COM port is COM12 ({com12})")

    @cleanup_of(name)
    def cleanup():
        state = load_state(name)
        winelib.Wine.of_build(state["prefix"]).stop()

    @fixture(f"{name}-device", requires=(name, "host"), stage=stage, timeout=60)
    def device_setup():
        state = load_state(name)
        log = config().state / f"{name}-device.log"
        pid = winelib.Device.start(host_tool("kwvsim"), state["com12"], log)
        save_state(f"{name}-device", pid=pid, log=str(log))

    @cleanup_of(f"{name}-device")
    def device_cleanup():
        harness.end_group(load_state(f"{name}-device")["pid"], "kwvsim")


prefix_fixture("prefix", "wineprefix", "com12")
prefix_fixture("setup-prefix", "package-prefix", "setup-com12",
               stage={"x86_64": "windows-setup"})


def device(fixture_name="prefix"):
    return winelib.Device(load_state(f"{fixture_name}-device")["log"])


@fixture("prefix64", kinds=("i686",), timeout=600, cost=60)
def prefix64_setup():
    """A 64-bit prefix under the system's Wine, for the x86_64 kwvctl.exe
    that the i686 one is compared with."""
    w = winelib.Wine("wine", config().path("prefix64"))
    w.make(say=say)
    save_state("prefix64", prefix=str(w.prefix))


@cleanup_of("prefix64")
def prefix64_cleanup():
    winelib.Wine("wine", load_state("prefix64")["prefix"]).stop()


# --- X servers of their own, each with a small window manager


def start_display(folder, name):
    """Xvfb on a free display, and openbox with every binding of its own but
    Alt+F4, which reaches the window as on Windows (openbox would close the
    window itself, and kill one that is slow to answer its ping); their
    files in `folder`, named after `name`. Returns the display and the two
    process ids."""
    folder = Path(folder)
    number_file = folder / f"{name}-number"
    number_file.unlink(missing_ok=True)
    with open(number_file, "w") as out:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(out.fileno()), "-screen", "0",
                                 "1280x1024x24", "-nolisten", "tcp"],
                                pass_fds=(out.fileno(),), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                preexec_fn=os.setsid)
    number = harness.wait_until("Xvfb to give its display",
                                lambda: number_file.read_text().strip(), 20)
    display = f":{number}"
    rc = Path("/etc/xdg/openbox/rc.xml").read_text()
    start = rc.index('<keybind key="A-F4">')
    end = rc.index("</keybind>", start) + len("</keybind>")
    rc = rc[:start] + rc[end:]
    assert "A-F4" not in rc, "openbox's Alt+F4 binding is still there"
    (folder / "openbox.xml").write_text(rc)
    wm = harness.start_detached(["openbox", "--sm-disable", "--config-file",
                                 str(folder / "openbox.xml")], folder / f"{name}-openbox.log",
                                env=dict(os.environ, DISPLAY=display))
    return display, xvfb.pid, wm


def display_fixture(name, stage=None):
    """An X server of its own with its window manager (start_display)."""

    @fixture(name, stage=stage, timeout=60)
    def setup():
        display, xvfb, wm = start_display(config().state, name)
        save_state(name, display=display, xvfb=xvfb, wm=wm)
        say(f"Xvfb on {display} (process {xvfb}), openbox (process {wm})")

    @cleanup_of(name)
    def cleanup():
        state = load_state(name)
        harness.end_group(state["wm"], "openbox")
        harness.end_group(state["xvfb"], "Xvfb")


# The window's cases have one; the setup's cases, whose windows must not
# meet the window of the window's cases, another.
display_fixture("display")
display_fixture("setup-display", stage={"x86_64": "windows-setup"})


# --- the window, started once for the cases that drive it


def start_window(name, exe, dpi=None):
    """The window, started on the fixture's display in the prefix; its exit
    code goes to a file when it ends."""
    import window as windowlib

    cfg = config()
    w = winelib.Wine.of_build()
    display = load_state("display")["display"]
    desktop = r"HKCU\Control Panel\Desktop"
    if dpi:
        w.run("reg", "add", desktop, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
    else:
        w.run("reg", "delete", desktop, "/v", "LogPixels", "/f", check=False)
    exit_file = cfg.state / f"{name}.exit"
    exit_file.unlink(missing_ok=True)
    pid = harness.start_detached(
        ["sh", "-c", 'wine "$1"; echo $? >"$2"', "sh", str(exe), str(exit_file)],
        cfg.state / f"{name}.log", env=w.env(DISPLAY=display))
    save_state(name, pid=pid, exit=str(exit_file), dpi=dpi or 96)
    with windowlib.Driver() as driver:
        driver.probe.waits("wait", timeout=200)
    say(f"the window runs (process {pid}) at {dpi or 96} dpi")


def close_window(name):
    """Alt+F4 on the window: it must end, with exit code 0. A window that
    does not end is killed, and the fixture fails."""
    import window as windowlib

    state = load_state(name)
    w = winelib.Wine.of_build()
    try:
        exit_file = Path(state["exit"])
        for attempt in (1, 2, 3):
            if not harness.alive(state["pid"]) or exit_file.exists():
                break
            windowlib.Screen().close_window()
            try:
                harness.wait_until("the window to end after Alt+F4", exit_file.exists,
                                   w.bound(15))
            except harness.Timeout:
                say(f"the window did not end after Alt+F4 ({attempt} of 3)")
        assert exit_file.exists(), "the window did not end after Alt+F4, three times"
        code = exit_file.read_text().strip()
        assert code == "0", f"the window ended with exit code {code}"
        say("Alt+F4 closes the window with exit code 0")
    finally:
        harness.end_group(state["pid"], "the window")
        if state["dpi"] != 96:
            w.run("reg", "delete", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/f",
                  check=False)


def window_exe():
    return config().path("app/win32/kwv3r5n84h-programer.exe")


# The window starts once the Windows suites have run: under the emulated
# 32-bit Wine, the window and the configuration suite in one prefix at once
# were seen to hang both (the suite's file calls and the window's dialogs).
@fixture("window", requires=("prefix", "prefix-device", "display"), locks=("display", "device"),
         timeout=600, after=("suite.text_test", "suite.link_test", "suite.config_test"))
def window_setup():
    start_window("window", window_exe())


@cleanup_of("window")
def window_cleanup():
    close_window("window")


@fixture("window144", requires=("prefix", "prefix-device", "display"),
         locks=("display", "device"), timeout=600, after=("fixture.window.end",))
def window144_setup():
    start_window("window144", window_exe(), dpi=144)


@cleanup_of("window144")
def window144_cleanup():
    close_window("window144")


# --- the setup program, made and installed


@fixture("setup-package", stage={"x86_64": "windows-setup"}, timeout=900)
def setup_package():
    """The setups and zips of scripts/windows-package.sh; in the 32-bit
    stage made again only when older than the programs they hold."""
    cfg = config()
    out = cfg.source / "build-package-windows"
    suffix = "-x64" if cfg.kind == "x86_64" else ""

    def found():
        setups = sorted(out.glob(f"kwv3r5n84h-programer-*{suffix}-setup.exe"))
        return [s for s in setups if suffix or not s.name.endswith("-x64-setup.exe")]

    setups = found()
    programs = [cfg.path("app/win32/kwv3r5n84h-programer.exe"), cfg.path("tools/kwvctl.exe")]
    fresh = setups and all(p.stat().st_mtime <= setups[0].stat().st_mtime for p in programs)
    if cfg.kind == "x86_64" or not fresh:
        harness.run(["bash", str(cfg.source / "scripts/windows-package.sh")],
                    "making the setups and zips (scripts/windows-package.sh)", 800)
        setups = found()
    assert setups, f"no setup in {out}"
    setup = setups[0]
    version = setup.name[len("kwv3r5n84h-programer-"):-len(f"{suffix}-setup.exe")]
    zip_file = out / f"kwv3r5n84h-programer-{version}{suffix}-windows.zip"
    save_state("setup-package", setup=str(setup), zip=str(zip_file), version=version)
    say(f"{setup.name} and {zip_file.name}")
