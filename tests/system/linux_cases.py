"""The Linux build's checks beyond its GoogleTest cases: the Debian package,
the fuzz targets for a short time, and the table of faults the suite must
catch."""

import gzip
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import harness
from fixtures import fixture, say
from harness import SystemCase, config, load_state, save_state

LINUX = ("linux",)


def script(name):
    return str(config().source / "scripts" / name)


# --- the Debian package


@fixture("package-build", kinds=LINUX, stage={"linux": "package"}, timeout=1200)
def package_build():
    """The package from a Release build in build-package/, stripped."""
    cfg = config()
    folder = cfg.source / "build-package"
    harness.run(["cmake", "-S", str(cfg.source), "-B", str(folder), "-DKWV_TESTS=OFF",
                 "-DKWV_PACKAGING=ON", "-DCMAKE_BUILD_TYPE=Release"], "configuring the package",
                300)
    harness.run(["cmake", "--build", str(folder), "-j2"], "building the package", 1100)
    for old in folder.glob("kwv3r5n84h-programer_*.deb"):
        old.unlink()
    harness.run(["cpack", "-G", "DEB"], "cpack", 300, cwd=folder)
    (deb,) = folder.glob("kwv3r5n84h-programer_*.deb")
    save_state("package-build", deb=str(deb), folder=str(folder))
    say(f"{deb.name}")


class Package(SystemCase):
    kinds = LINUX
    stage = {"linux": "package"}
    requires = ("package-build",)
    locks = ("dpkg",)
    timeout = 2200  # an install and a removal, each of which may wait 900 s for the lock

    def setUp(self):
        state = load_state("package-build")
        self.deb = Path(state["deb"])
        self.expected = harness.run([f"{state['folder']}/tools/kwvctl", "--dry-run", "eeprom"],
                                    "kwvctl of the build", 30).stdout

    def test_lintian_finds_nothing(self):
        """Any error or warning fails (lintian says on standard error that it
        runs as root; its findings are on standard output)."""
        result = harness.run(["lintian", "--fail-on", "error,warning", str(self.deb)], "lintian",
                             600, check=False)
        self.assertEqual((result.returncode, result.stdout), (0, ""),
                         f"lintian finds fault with {self.deb.name}")

    def test_installed_kwvctl_and_manual_pages(self):
        """Installed, its kwvctl gives the configuration frame and man finds
        the three pages; removed again. A copy already installed on the
        machine is left alone: the package is then only unpacked."""
        installed = harness.run(["dpkg-query", "-W", "-f=${Status}", "kwv3r5n84h-programer"],
                                "dpkg-query", 30, check=False).stdout
        if "install ok installed" in installed:
            root = Path(tempfile.mkdtemp())
            try:
                harness.run(["dpkg-deb", "-x", str(self.deb), str(root)], "dpkg-deb -x", 60)
                got = harness.run([str(root / "usr/bin/kwvctl"), "--dry-run", "eeprom"],
                                  "the package's kwvctl", 30).stdout
            finally:
                shutil.rmtree(root)
            self.assertEqual(got, self.expected)
            return
        # As the README installs it. apt-get waits for the package system's
        # locks, which another install on the machine may hold for minutes;
        # dpkg would fail at once.
        harness.apt_get("package case", ["install", "-y", "-q", "--no-install-recommends",
                                         str(self.deb)], 1000)
        try:
            got = harness.run(["/usr/bin/kwvctl", "--dry-run", "eeprom"], "the installed kwvctl",
                              30, check=False).stdout
            pages = harness.run(["man", "-w", "kwv3r5n84h-programer", "kwvctl", "kwvsim"],
                                "man -w", 60, check=False).stdout
        finally:
            harness.apt_get("package case", ["remove", "-y", "-q", "kwv3r5n84h-programer"], 1000)
        self.assertEqual(got, self.expected)
        for page in ("kwv3r5n84h-programer", "kwvctl", "kwvsim"):
            self.assertIn(f"/usr/share/man/man1/{page}.1.gz", pages)

    def test_guide_in_the_documentation_folder(self):
        """The technician's guide at the head of the README, as it stands
        there, in /usr/share/doc."""
        readme = (config().source / "README.md").read_text()
        start = readme.index("\n", readme.index("<!-- The guide:")) + 1
        guide = readme[start:readme.index("<!-- end of the guide -->")]
        member = "./usr/share/doc/kwv3r5n84h-programer/guide.md.gz"
        with tempfile.TemporaryDirectory() as root:
            harness.run(["dpkg-deb", "-x", str(self.deb), root], "dpkg-deb -x", 60)
            shipped = gzip.decompress(Path(root, member).read_bytes()).decode()
        self.assertIn("## Guide for the technician", guide)
        self.assertEqual(shipped, guide)



# --- the scripts of the README and the set-up


class Scripts(SystemCase):
    """What scripts/run.sh and the install step do where another program
    is in the way."""

    kinds = LINUX
    labels = ("scripts",)

    def test_virtual_device_on_a_link_another_kwvsim_serves(self):
        """run.sh's virtual device, where another kwvsim serves the link
        already: run.sh says why in one line and ends with status 1, and the
        other kwvsim goes on serving."""
        kwvsim = str(config().path("tools/kwvsim"))
        with tempfile.TemporaryDirectory() as folder:
            link = f"{folder}/kwvsim"
            other = harness.start([kwvsim, "--link", link])
            try:
                harness.wait_until("the other kwvsim's link", lambda: os.path.exists(link), 30)
                result = harness.run(["bash", "-c", 'set -euo pipefail; source "$1"; '
                                      'start_virtual_device "$2" "$3"; echo started',
                                      "run-check", script("run.sh"), kwvsim, link],
                                     "run.sh's virtual device", 60, check=False)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", "The virtual device did not start: kwvsim: another "
                                  f"kwvsim serves {link} already; stop it or choose another "
                                  "--link\n"))
                self.assertIsNone(other.poll(), "the other kwvsim ended")
            finally:
                harness.kill_group(other.pid)
                other.wait()

    def test_apt_waits_for_another_apts_lock_and_says_who_holds_it(self):
        """While another program holds the lock of the package lists (which
        "apt-get update" does not wait for), the install step waits, names
        the holder, and goes on once the lock is given back."""
        if os.geteuid() != 0:
            self.skipTest("only root may take the package manager's lock")
        holder = harness.start(
            [sys.executable, "-c", "import fcntl, sys\n"
             "lock = open('/var/lib/apt/lists/lock', 'r+')\n"
             "fcntl.lockf(lock, fcntl.LOCK_EX)\nprint('held', flush=True)\nsys.stdin.readline()"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline(), "held\n")
            waiting = harness.start(["bash", "-c", 'source "$0"; apt_wait check; echo "waited $?"',
                                     script("apt-wait.sh")], stdout=subprocess.PIPE, text=True)
            said = waiting.stdout.readline()
            self.assertEqual(said, f"check: waiting for the package manager: process "
                             f"{holder.pid} (python3) holds its lock (at most 15 min)\n")
            self.assertIsNone(waiting.poll(), "it went on while the lock was held")
            holder.stdin.write("\n")
            holder.stdin.flush()
            holder.wait(timeout=30)
            self.assertEqual(waiting.communicate(timeout=60)[0], "waited 0\n")
        finally:
            harness.kill_group(holder.pid)


Scripts.test_apt_waits_for_another_apts_lock_and_says_who_holds_it.locks = ("dpkg",)


# --- the fuzz targets


@fixture("fuzz-build", kinds=LINUX, stage={"linux": "fuzz"}, timeout=900)
def fuzz_build():
    harness.run(["bash", script("fuzz.sh"), "0"], "building the fuzz targets", 880)


class Fuzz(SystemCase):
    """Each libFuzzer target for 20 seconds from the starting inputs of
    tests/fuzz/corpus; a failing input is kept in build-fuzz/."""

    kinds = LINUX
    stage = {"linux": "fuzz"}
    requires = ("fuzz-build",)
    timeout = 120

    def fuzz(self, target):
        result = harness.run(["bash", script("fuzz.sh"), "20", target, "--built"],
                             f"fuzzing {target}", 100, check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        print(result.stdout.strip())

    def test_parse_int(self):
        self.fuzz("parse_int")

    def test_framer(self):
        self.fuzz("framer")

    def test_ini(self):
        self.fuzz("ini")


# --- the fault table


class Faults(SystemCase):
    """scripts/fault-check.sh: each fault of scripts/faults.txt, put into a
    copy of the tree, is caught by the suite."""

    kinds = LINUX
    stage = {"linux": "faults"}
    chained = True
    timeout = 1800

    def test_table_names_one_line_each(self):
        harness.run(["bash", script("fault-check.sh"), "--check"], "the fault table's check", 120)

    def test_every_fault_caught(self):
        result = harness.run(["bash", script("fault-check.sh")], "the fault check", 1750,
                             check=False)
        print(result.stdout)
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr[-2000:])
