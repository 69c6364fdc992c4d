"""kwvctl.exe under Wine, end to end: its frames arrive byte-exact through
COM12, the virtual device's pseudo-terminal; COM1, which Wine would give
this machine's own first serial port, leads nowhere; and the shipped 32-bit
programs are what they must be."""

import json
import re
import struct

import fixtures
import harness
import wine as winelib
from fixtures import linux_kwvctl
from harness import SystemCase, config, only


def kwvctl_exe():
    return config().path("tools/kwvctl.exe")


class KwvctlExe(SystemCase):
    kinds = fixtures.WINDOWS
    requires = ("prefix", "prefix-device", "host")
    locks = ("device",)
    labels = ("kwvctl",)

    def setUp(self):
        self.wine = winelib.Wine.of_build()
        self.device = fixtures.device()

    def kwvctl(self, *args, check=True, text=True):
        return self.wine.run(kwvctl_exe(), *args, what=f"kwvctl.exe {' '.join(args)}", check=check,
                             text=text)

    @only("x86_64")
    def test_every_button_arrives_byte_exact_through_com12(self):
        for n in range(1, 24):
            with self.subTest(button=n):
                mark = self.device.count()
                self.kwvctl("--port", "COM12", f"SpeedButton{n}")
                self.assertEqual(self.device.frame(mark),
                                 linux_kwvctl("--dry-run", f"SpeedButton{n}"))

    def test_polish_letters_arrive_as_the_dry_run_prints_them(self):
        for args in (["row1.text", "row1.text=Łódź żółw"],
                     ["eeprom", "t1.name=Kocioł", "info=Zażółć gęślą jaźń"]):
            with self.subTest(args=args):
                expected = self.kwvctl("--dry-run", *args).stdout.replace("\r", "").strip()
                mark = self.device.count()
                self.kwvctl("--port", "COM12", *args)
                self.assertEqual(self.device.frame(mark), expected)

    def test_com1_leads_nowhere(self):
        result = self.kwvctl("--port", "COM1", "eeprom", check=False)
        self.assertNotEqual(result.returncode, 0, "kwvctl.exe sent to COM1")

    @only("x86_64")
    def test_com99_says_no_such_port(self):
        result = self.kwvctl("--port", "COM99", "eeprom", check=False, text=False)
        self.assertNotEqual(result.returncode, 0)
        # In the prefix's language, Polish, and redirected in its ANSI code page.
        self.assertIn("nie można otworzyć \\\\.\\COM99: nie ma takiego portu",
                      result.stderr.decode("cp1250"))

    @only("x86_64")
    def test_windows_help_options(self):
        for option in ("/?", "-?"):
            with self.subTest(option=option):
                out = self.kwvctl(option).stdout.replace("\r", "")
                self.assertRegex(out, r"(?m)^Usage:")
                self.assertIn("kwvctl [OPTIONS] ACTION", out)

    @only("x86_64")
    def test_save_and_load_a_kwv_file(self):
        """Windows-1250, CR LF, byte-exact; the load gives the boxes back."""
        saved = config().state / "kwvctl-site.kwv"
        saved.unlink(missing_ok=True)
        out = self.kwvctl("save", f"Z:{saved}", "new-address=7", "t1.name=Kocioł").stdout
        self.assertRegex(out, r"(?m)^Zapisano dane do pliku")
        head = b"[EEPROM]\r\nAdres=7\r\nInfo=123456789012345678901234\r\nTemperatura1=Kocio\xb3\r\n"
        self.assertEqual(saved.read_bytes()[:len(head)], head)
        loaded = self.kwvctl("load", f"Z:{saved}", text=False).stdout.decode("cp1250")
        self.assertIn("Edit34=Kocioł", loaded.replace("\r", "").splitlines())
        self.assertIn("Edit30=7", loaded.replace("\r", "").splitlines())

    def test_redirected_text_in_the_ansi_code_page_and_json_in_utf8(self):
        """Redirected without a console, text is in the ANSI code page (1250
        in this Polish prefix), as Notepad and type read it; JSON lines stay
        UTF-8, whatever the code page."""
        site = config().state / f"kwvctl-code-page-{config().kind}.kwv"
        site.write_bytes(b"[EEPROM]\r\nTemperatura1=\xa3\xf3d\x9f \xbf\xf3\xb3w\r\n")
        text = self.kwvctl("load", f"Z:{site}", text=False).stdout
        self.assertIn("Edit34=Łódź żółw\r\n".encode("cp1250"), text)
        lines = self.kwvctl("--json", "load", f"Z:{site}", text=False).stdout.splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertEqual(json.loads(lines[0].decode("utf-8"))["boxes"]["t1.name"], "Łódź żółw")


def version_strings(exe):
    """The texts of a program's version resource, as Explorer's Details tab
    reads them: key by key, from every string table."""
    data = harness.run(["wrestool", "-x", "--raw", "-t", "16", str(exe)], "wrestool", 60,
                       text=False).stdout
    found = {}

    def walk(at, end, depth):
        while at + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", data, at)
            if length == 0:
                break
            key_end = at + 6
            while data[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = data[at + 6:key_end].decode("utf-16-le")
            value_at = (key_end + 2 + 3) & ~3
            if depth == 3 and kind == 1:
                found[key] = data[value_at:value_at + 2 * value_length].decode(
                    "utf-16-le").rstrip("\0")
                children_at = value_at + 2 * value_length
            else:
                children_at = value_at + (value_length * (2 if kind == 1 else 1))
            walk((children_at + 3) & ~3, at + length, depth + 1)
            at = (at + length + 3) & ~3

    walk(0, len(data), 0)
    return found


class VersionResources(SystemCase):
    kinds = fixtures.WINDOWS
    labels = ("kwvctl",)

    def test_each_program_names_its_version_publisher_and_copyright(self):
        """Both programs carry the version, name, publisher and copyright
        line that CMake gives the project."""
        cache = (config().build / "CMakeCache.txt").read_text()

        def cached(name):
            return re.search(rf"(?m)^{name}:\w+=(.*)$", cache).group(1)

        for exe in ("app/win32/kwv3r5n84h-programer.exe", "tools/kwvctl.exe"):
            with self.subTest(exe=exe):
                strings = version_strings(config().path(exe))
                name = exe.rsplit("/", 1)[1]
                self.assertEqual({key: strings.get(key) for key in (
                    "CompanyName", "LegalCopyright", "ProductName", "FileVersion",
                    "ProductVersion", "OriginalFilename")}, {
                    "CompanyName": cached("KWV_PUBLISHER"),
                    "LegalCopyright": cached("KWV_COPYRIGHT"),
                    "ProductName": cached("KWV_TITLE"),
                    "FileVersion": cached("CMAKE_PROJECT_VERSION"),
                    "ProductVersion": cached("CMAKE_PROJECT_VERSION"),
                    "OriginalFilename": name})
                self.assertTrue(strings.get("FileDescription"))


# kwvctl.exe's cases for the comparison of the i686 build with the x86_64
# one: every button's action with the start texts, then hard texts: Polish
# letters, characters outside Windows-1250, texts longer than their fields,
# numbers that do not fit their byte, --strict (the blank after the last
# "7" is part of its text).
COMPARED = [["--dry-run", "--address", "7", f"SpeedButton{n}"] for n in range(1, 24)] + [
    ["--dry-run", "row1.text", "row1.text=Łódź żółw"],
    ["--dry-run", "header.text", "header.text=ĄĆĘŁŃÓŚŹŻąćęłńóśźż"],
    ["--dry-run", "eeprom", "t1.name=Kocioł", "t2.name=Żuraw", "info=Zażółć gęślą jaźń"],
    ["--dry-run", "row2.text", "row2.text=añπ€😀"],
    ["--dry-run", "eeprom", "t3.name=日本語", "info=Ελληνικά"],
    ["--dry-run", "row3.text", "row3.text=ABCDEFGHIJKLMNOPQRSTUVWXYZ"],
    ["--dry-run", "eeprom", "t4.name=Temperatura1234567", "info=123456789012345678901234567890"],
    ["--dry-run", "header.number", "header.number=1234567890"],
    ["--dry-run", "row4.digits", "row4.pair=123", "row4.single=x"],
    ["--dry-run", "eeprom", "new-address=300", "t5.correction=200", "t6.correction=-129"],
    ["--dry-run", "--address", "0", "row5.number", "address=300", "row5.number=-1"],
    ["--dry-run", "eeprom", "new-address=12a", "t1.correction=7 "],
    ["--strict", "--dry-run", "eeprom", "new-address=256"],
    ["--dry-run", "--address", "256", "eeprom"],
]


class Shipped32(SystemCase):
    """The shipped 32-bit programs."""

    kinds = ("i686",)
    requires = ("prefix", "prefix64")
    labels = ("kwvctl",)
    cost = 120  # the comparison: 72 starts of kwvctl.exe, half of them emulated

    def test_programs_are_pe32_importing_only_windows_dlls(self):
        """PE32, and nothing to import beyond Windows' own DLLs (the runtime
        is linked in)."""
        own = {"kernel32", "user32", "gdi32", "advapi32", "msvcrt", "setupapi", "cfgmgr32",
               "shell32", "ole32", "comctl32"}
        for exe in ("app/win32/kwv3r5n84h-programer.exe", "tools/kwvctl.exe",
                    "tests/window_probe.exe"):
            with self.subTest(exe=exe):
                path = config().path(exe)
                kind = harness.run(["file", str(path)], "file", 30).stdout
                self.assertRegex(kind, r"PE32 executable.*Intel 80386")
                dump = harness.run(["i686-w64-mingw32-objdump", "-p", str(path)], "objdump",
                                   60).stdout
                dlls = {d.lower().removesuffix(".dll")
                        for d in re.findall(r"^\tDLL Name: (\S+)", dump, re.M)}
                self.assertLessEqual(dlls, own, f"{exe} imports more")

    def test_kwvctl_prints_what_the_x86_64_one_prints(self):
        """The i686 kwvctl.exe prints byte for byte what the x86_64 one does
        (frames, warnings, exit status) for every case of the table."""
        x64 = config().kwvctl64
        self.assertTrue(x64, "configure with -DKWV_WINDOWS64_KWVCTL=<the x86_64 kwvctl.exe>")
        wine32 = winelib.Wine.of_build()
        wine64 = winelib.Wine("wine", harness.load_state("prefix64")["prefix"])
        frames = warnings = 0
        for args in COMPARED:
            with self.subTest(args=" ".join(args)):
                got = wine32.run(kwvctl_exe(), *args, check=False, text=False)
                want = wine64.run(x64, *args, check=False, text=False)
                self.assertEqual((got.returncode, got.stdout, got.stderr),
                                 (want.returncode, want.stdout, want.stderr))
                frames += len(re.findall(rb"(?m)^[0-9A-F][0-9A-F] ", got.stdout))
                warnings += got.stderr.count(b"uwaga")  # "warning", in the prefix's Polish
        self.assertGreaterEqual(frames, 31)
        self.assertGreaterEqual(warnings, 10)
