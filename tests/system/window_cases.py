"""The Win32 window under Wine, driven as the operator drives it: the mouse
clicks its buttons where tests/window_table.txt (written by hand) places
them, keys are pressed, a file name is typed into its file dialogs, and the
probe reads and sets its controls. Every click's frame must be the one the
Linux kwvctl gives for the same boxes."""

import os

import fixtures
import harness
from fixtures import linux_kwvctl as kwvctl
from harness import SystemCase, config
from window import NOT_OPENED, SENT, TITLE, Driver


def number_hints():
    """tests/number_hints.txt: (box, text, tooltip) a case."""
    rows = []
    for line in (config().source / "tests/number_hints.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            box, text, hint = (f.strip() for f in (line + " ").split("|"))
            rows.append((box, text, hint))
    return rows


class WindowCase(SystemCase):
    kinds = fixtures.WINDOWS
    locks = ("display", "device")
    labels = ("window",)
    chained = True
    timeout = 600

    @classmethod
    def setUpClass(cls):
        cls.w = Driver()
        cls.probe = cls.w.probe
        cls.device = fixtures.device()

    @classmethod
    def tearDownClass(cls):
        cls.w.close()

    def sends(self, button, *dry_run, status=SENT):
        """A click on a button sends the frame the Linux kwvctl gives."""
        mark = self.device.count()
        got = self.w.click(button)
        self.assertEqual(got, status, f"{button}: status")
        self.assertEqual(self.device.frame(mark), kwvctl("--dry-run", *dry_run),
                         f"the frame {button} sent")

    def start_texts(self, *boxes):
        for box in boxes:
            self.probe.set(box, self.w.table[box][3])


class Window(WindowCase):
    requires = ("window", "prefix-device")

    def test_start_layout(self):
        """Every box and label where the table places it, with its maximum
        length and its start text; the client area 761 x 373; every start
        text shown whole; '...' on the status line."""
        self.assertEqual(self.w.layout_faults(), [])
        self.assertEqual(self.probe.must("size"), "761 373")
        status, cut = self.probe.ask("fits")
        self.assertEqual(status, 0, f"a box does not show its start text whole: {cut}")

    def test_window_manager_offers_no_maximise_or_resize(self):
        """The fixed-size window under openbox: what the manager allows it
        (and draws buttons for) is minimise, move and close, and neither
        maximise nor resize."""
        screen = self.w.screen
        window = screen.xdotool("search", "--name", f"^{TITLE}$").split()[0]
        allowed = harness.run(["xprop", "-id", window, "_NET_WM_ALLOWED_ACTIONS"], "xprop", 30,
                              env=dict(os.environ, DISPLAY=screen.display)).stdout
        for action in ("CLOSE", "MINIMIZE", "MOVE"):
            self.assertIn(f"_NET_WM_ACTION_{action}", allowed)
        for action in ("MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"):
            self.assertNotIn(f"_NET_WM_ACTION_{action}", allowed)

    def test_start_focus(self):
        """At the start Edit1 has the focus, its text '88' selected."""
        self.assertEqual(self.probe.must("focus"), "Edit1 0 2")

    def test_bold_arrows(self):
        """The 21 '>' are drawn bold (read off the screen once painted)."""
        try:
            self.w.eventually("every '>' drawn bold", lambda: not self.w.bold_arrows())
        except harness.Timeout:
            self.fail(self.w.bold_arrows())

    def test_every_button_sends_kwvctls_frame(self):
        """All 23 sending buttons, clicked where the table places them, send
        kwvctl's frame through COM12 and say 'Wysłano ramke z danymi'; the
        clicks leave the focus where it was, in Edit1."""
        self.w.set_port("COM12")
        self.probe.set("Edit26", "7")
        for n in range(1, 24):
            with self.subTest(button=n):
                self.sends(f"SpeedButton{n}", "--address", "7", f"SpeedButton{n}")
        self.assertEqual(self.probe.must("focus"), "Edit1 0 2", "the focus after the clicks")

    def test_tab_goes_round_and_enter_escape_start_nothing(self):
        """Tab and Shift+Tab go round the boxes, selecting each text; Enter
        and Escape start nothing."""
        self.w.click_into("Edit1")
        self.probe.set("Label1", "-")
        self.w.screen.keys("shift+Tab")
        self.assertEqual(self.probe.until("Edit43 0 24", "focus"), "Edit43 0 24")
        self.w.screen.keys("Tab", "Tab")
        self.assertEqual(self.probe.until("Edit2 0 1", "focus"), "Edit2 0 1")
        # Enter and Escape, then a key whose answer shows both were handled.
        self.w.screen.keys("Return", "Escape", "Tab")
        self.assertEqual(self.probe.until("Edit3 0 12", "focus"), "Edit3 0 12")
        self.assertEqual(self.probe.get("Label1"), "-")
        self.assertEqual(self.probe.get("Edit2"), "8")

    def test_typed_outside_cp1250_becomes_question_mark(self):
        """'a' on the keyboard, then characters the X server's layout has no
        key for, as typed characters: π, which Windows-1250 cannot hold,
        becomes '?'."""
        self.probe.set("Edit3", "")
        self.w.click_into("Edit3")
        self.w.screen.type("a", delay=50)
        self.assertEqual(self.probe.until("a", "get", "Edit3"), "a")
        self.probe.must("type", "πż€")
        self.assertEqual(self.probe.until("a?ż€", "get", "Edit3"), "a?ż€")

    def test_polish_text_goes_out_as_cp1250(self):
        """'Łódź żółw' goes out as Windows-1250 bytes; the focus stays in the
        box the click came from."""
        self.w.set_port("COM12")
        self.probe.set("Edit26", "7")
        self.w.click_into("Edit3")
        self.probe.set("Edit3", "Łódź żółw")
        mark = self.device.count()
        self.assertEqual(self.w.click("SpeedButton2"), SENT)
        frame = self.device.frame(mark)
        self.assertEqual(frame, kwvctl("--dry-run", "--address", "7", "SpeedButton2",
                                       "Edit3=Łódź żółw"))
        self.assertIn("A3 F3 64 9F 20 BF F3 B3 77", frame)
        self.assertTrue(self.probe.must("focus").startswith("Edit3 "))

    def test_ctrl_enter_sends_its_boxs_frame(self):
        """Ctrl+Enter in a box presses the button that sends it: a field
        row's box its row's '>', a configuration box 'Zapisz EEPROM >'; the
        focus stays."""
        self.w.set_port("COM12")
        self.probe.set("Edit26", "7")
        self.start_texts("Edit23", "Edit36")
        for box, button, typed in (("Edit3", "SpeedButton2", "Łódź żółw"),
                                   ("Edit23", "SpeedButton17", None),
                                   ("Edit36", "SpeedButton19", None)):
            with self.subTest(box=box):
                if typed:
                    self.probe.set(box, typed)
                self.w.click_into(box)
                self.probe.set("Label1", "-")
                mark = self.device.count()
                self.w.screen.keys("ctrl+Return")
                self.assertEqual(self.probe.until(SENT, "get", "Label1"), SENT)
                extra = [f"{box}={typed}"] if typed else []
                self.assertEqual(self.device.frame(mark),
                                 kwvctl("--dry-run", "--address", "7", button, *extra))
                self.assertTrue(self.probe.must("focus").startswith(box + " "))

    def test_ctrl_enter_in_port_and_address_boxes_starts_nothing(self):
        self.w.set_port("COM12")
        self.probe.set("Label1", "-")
        sent = self.device.count()
        self.w.click_into("Edit26")
        self.w.screen.keys("ctrl+Return", "Tab")
        self.assertEqual(self.probe.until("Edit27 0 1", "focus"), "Edit27 0 1")
        self.w.screen.keys("shift+Tab", "shift+Tab")
        self.assertEqual(self.probe.until("Edit25 0 5", "focus"), "Edit25 0 5")
        self.w.screen.keys("ctrl+Return", "Tab")
        self.assertEqual(self.probe.until("Edit26 0 1", "focus"), "Edit26 0 1")
        self.assertEqual(self.probe.get("Label1"), "-")
        self.assertEqual(self.device.count(), sent, "Ctrl+Enter there sent something")

    def test_tooltips_name_the_keys(self):
        """Each button's tooltip names its key; 'Auto Test' has none."""
        for button, key in (("SpeedButton24", "Ctrl+S"), ("SpeedButton25", "Ctrl+O"),
                            ("SpeedButton2", "Ctrl+Enter"), ("SpeedButton19", "Ctrl+Enter")):
            with self.subTest(button=button):
                self.assertIn(key, self.w.tip_of(button) or "(no tooltip)")
        self.assertTrue(self.w.no_tip_of("SpeedButton21"), "'Auto Test' has a tooltip")

    def test_numbers_not_sent_as_typed_are_red_with_a_tooltip(self):
        """A number box whose text will not go out as typed is red and its
        tooltip says what goes out (tests/number_hints.txt); the others are
        black, without a tooltip; the widest numbers show whole."""
        for box, text, hint in number_hints():
            with self.subTest(box=box, text=text):
                self.probe.set(box, text)
                colour = "red" if hint and text else "black"
                ink = self.w.eventually(f"'{text}' in {box} drawn {colour}",
                                        lambda: (i := self.w.ink(box)).startswith(colour) and i)
                self.assertTrue(ink)
                if hint:
                    self.assertEqual(self.w.tip_of(box), hint)
                else:
                    self.assertTrue(self.w.no_tip_of(box), f"'{text}' in {box} has a tooltip")
        status, cut = self.w.widest_numbers()
        self.assertEqual(status, 0, f"'255' or '-128' does not show whole: {cut}")

    def test_status_tooltip_says_why_a_send_went_otherwise(self):
        """'5a' in Edit26 goes out as address 1, and the status line and its
        tooltip say so; after a send as typed they say nothing more."""
        self.w.set_port("COM12")
        self.probe.set("Edit26", "5a")
        self.sends("SpeedButton20", "--address", "1", "SpeedButton20",
                   status=SENT + " — uwaga: Adres „5a” wysłano jako 1")
        self.assertEqual(self.w.tip_of("Label1"), "Adres „5a” wysłano jako 1")
        self.probe.set("Edit26", "7")
        self.sends("SpeedButton20", "--address", "7", "SpeedButton20")
        self.assertTrue(self.w.no_tip_of("Label1"), "a tooltip after a send as typed")

    def test_status_line_says_why_and_shows_how_it_went(self):
        """The status text first, exactly, then what went out otherwise or
        why nothing went, in Polish; a warning amber, a failure red, a
        success black."""
        self.w.set_port("COM12")
        self.start_texts("Edit26", *[f"Edit{n}" for n in range(27, 44) if n not in (40, 41, 42)])
        self.probe.set("Edit30", "300")
        self.sends("SpeedButton19", "eeprom", "new-address=300",
                   status=SENT + " — uwaga: Adres Nowy 300 wysłano jako 44")
        self.w.eventually("the status line amber",
                          lambda: self.probe.must("colour", "Label1") == "amber")
        self.probe.set("Edit30", "1")
        self.sends("SpeedButton19", "eeprom")
        self.w.eventually("the status line black",
                          lambda: self.probe.must("colour", "Label1") == "black")
        self.w.set_port("COM99")
        status = self.w.click("SpeedButton1")
        self.assertTrue(status.startswith(NOT_OPENED + " — "), status)
        self.assertIn("COM99", status)
        self.assertIn("nie ma takiego portu", status)
        self.w.eventually("the status line red",
                          lambda: self.probe.must("colour", "Label1") == "red")

    def test_every_box_shows_what_it_holds(self):
        """A box left shows its text from the start; a text that runs on out
        of sight, and is cut there, shows a red mark at the right edge; a
        picture on the clipboard pastes nothing."""
        self.probe.set("Edit25", "")
        self.w.click_into("Edit25")
        self.w.screen.type("COM12")
        self.assertEqual(self.probe.until("COM12", "get", "Edit25"), "COM12")
        self.w.screen.keys("Tab")
        self.assertEqual(self.probe.until("0", "first", "Edit25"), "0", "'COM12' from its C")
        self.probe.set("Edit35", "Zbiornik główny wody")
        self.w.eventually("a red mark", lambda: self.probe.must("mark", "Edit35") == "red")
        self.probe.set("Edit35", "Piec")
        self.w.eventually("no mark", lambda: self.probe.must("mark", "Edit35") == "none")
        # The key typed after the paste shows what the paste left.
        self.probe.set("Edit34", "Piec 1")
        self.probe.must("clip-picture")
        self.w.click_into("Edit34")
        self.w.screen.keys("ctrl+a", "ctrl+v", "End", "x")
        self.assertEqual(self.probe.until("Piec 1x", "get", "Edit34"), "Piec 1x",
                         "a picture pasted over the text")
        self.start_texts("Edit34", "Edit35")

    def test_set_or_pasted_text_shows_its_start_and_struck_end(self):
        """A text set or pasted shows its start, whole; scrolled to its end,
        the characters after the twelfth that goes out are struck through."""
        self.probe.set("Edit35", "NazwaBardzoDlugaKanalu1")
        self.assertEqual(self.probe.must("first", "Edit35"), "0")
        self.probe.set("Edit35", "")
        self.probe.must("clip", "Bardzo dlugi t")
        self.w.click_into("Edit35")
        self.w.screen.keys("ctrl+v")
        self.assertEqual(self.probe.until("Bardzo dlugi t", "get", "Edit35"), "Bardzo dlugi t")
        self.assertEqual(self.probe.must("first", "Edit35"), "0")
        self.w.screen.keys("End")
        self.assertEqual(self.probe.until("black 12 14", "ink", "Edit35"), "black 12 14")
        self.w.screen.keys("Home")
        # Its end out of sight again, and not sent: the red mark at the edge.
        self.assertEqual(self.probe.until("red - -", "ink", "Edit35"), "red - -")
        self.assertEqual(self.probe.until("red", "mark", "Edit35"), "red")

    def test_port_that_does_not_open(self):
        """COM99 gives 'Nie można otworzyc portu', sends nothing, and the
        status line's tooltip says why."""
        self.w.set_port("COM99")
        mark = self.device.count()
        status = self.w.click("SpeedButton1")
        self.assertTrue(status.startswith(NOT_OPENED + " — "), status)
        self.assertEqual(self.device.count(), mark, "something reached COM12")
        self.assertIn("COM99", self.w.tip_of("Label1") or "(no tooltip)")

    # --- the file dialogs

    def through_dialog(self, button, name):
        """A click on a file button, a file name typed into its dialog, read
        back from its box and confirmed with Enter; the status it leaves,
        once the dialog is gone."""
        self.probe.set("Label1", "-")
        self.w.screen.move_to(*self.w.point_of(button))
        self.w.screen.click()
        title = self.probe.waits("dialog")
        self.w.screen.type(name)
        self.assertEqual(self.probe.until(name, "dialog-text"), name, f"typed into '{title}'")
        self.w.screen.keys("Return")
        self.probe.waits("no-dialog")
        return self.probe.get("Label1")

    def work(self):
        folder = config().state / "window-files"
        folder.mkdir(exist_ok=True)
        return folder

    def windows_name(self, path):
        return "Z:" + str(path).replace("/", "\\")

    def test_save_dialog_writes_what_the_linux_tools_write(self):
        """A name typed without its extension into the save dialog writes
        the file byte for byte as the Linux tools do."""
        config_boxes = ["Edit30", "Edit43", *[f"Edit{n}" for n in range(27, 40) if n != 30]]
        self.start_texts(*config_boxes)
        self.probe.set("Edit30", "7")
        self.probe.set("Edit34", "Kocioł")
        saved = self.work() / "site.kwv"
        saved.unlink(missing_ok=True)
        status = self.through_dialog("SpeedButton24", self.windows_name(self.work() / "site"))
        self.assertEqual(status, "Zapisano dane do pliku ... — site.kwv")
        linux = self.work() / "linux.kwv"
        kwvctl("save", str(linux), "new-address=7", "t1.name=Kocioł")
        self.assertEqual(saved.read_bytes(), linux.read_bytes())

    def test_open_dialog_loads_a_file(self):
        other = self.work() / "other.kwv"
        kwvctl("save", str(other), "new-address=9", "t2.name=Żuraw", "info=Hala 2")
        status = self.through_dialog("SpeedButton25", self.windows_name(other))
        self.assertEqual(status, "Odczytano dane do pliku ... — other.kwv")
        got = [self.probe.get(box) for box in ("Edit30", "Edit35", "Edit43", "Edit34")]
        self.assertEqual(got, ["9", "Żuraw", "Hala 2", "Temperatura1"])

    def save_over(self, name, *answers):
        """A click on the diskette and a name typed into the save dialog and
        confirmed; then each question that shows (Windows' own before it
        replaces a file, the window's before it overwrites another
        program's change) answered with the keys: "Tak" or "Nie". What the
        questions asked."""
        self.probe.set("Label1", "-")
        self.w.screen.move_to(*self.w.point_of("SpeedButton24"))
        self.w.screen.click()
        self.probe.waits("dialog")
        self.w.screen.type(name)
        self.assertEqual(self.probe.until(name, "dialog-text"), name)
        self.w.screen.keys("Return")
        asked = []
        for answer in answers:
            asked.append(self.probe.waits("question"))
            # Each question's default is its first button, "Tak", except
            # the window's own, whose default is "Nie": the default by the
            # keys, the other with the mouse.
            default = "Nie" if len(asked) == 2 else "Tak"
            if answer == default:
                self.w.screen.keys("space")
            else:
                self.w.screen.move_to(*map(int, self.probe.must("question-button", answer).split()))
                self.w.screen.click()
            self.probe.waits("no-question")
        if answers == ("Nie",):
            self.w.screen.keys("Escape")  # the save dialog stays: cancelled
        self.probe.waits("no-dialog")
        return asked

    def test_a_save_over_an_existing_or_changed_file_asks_first(self):
        """The save dialog asks before it replaces a file that exists:
        "Nie" changes nothing, "Tak" saves. Over the file the window saved,
        which another program has changed since, the window asks too, and
        both of its answers are kept."""
        path = self.work() / "asked.kwv"
        kwvctl("save", str(path), "t1.name=Piec 2")
        theirs = path.read_bytes()
        name = self.windows_name(path)
        self.probe.set("Edit34", "Piec 1")
        asked = self.save_over(name, "Nie")
        self.assertTrue(asked[0], "Windows' question has no text")
        self.assertEqual(path.read_bytes(), theirs, "a cancel changed the file")
        self.assertEqual(self.probe.get("Label1"), "-")
        self.save_over(name, "Tak")
        self.assertEqual(self.probe.get("Label1"), "Zapisano dane do pliku ... — asked.kwv")
        self.assertIn(b"Temperatura1=Piec 1", path.read_bytes())

        kwvctl("save", str(path), "t1.name=Piec 2")
        theirs = path.read_bytes()
        asked = self.save_over(name, "Tak", "Nie")
        self.assertIn("Temperatura1: „Piec 2” → „Piec 1”", asked[1])
        self.assertEqual(path.read_bytes(), theirs, "'Nie' changed the file")
        self.assertEqual(self.probe.get("Label1"), "-")
        self.save_over(name, "Tak", "Tak")
        self.assertEqual(self.probe.get("Label1"), "Zapisano dane do pliku ... — asked.kwv")
        self.assertIn(b"Temperatura1=Piec 1", path.read_bytes())
        self.start_texts("Edit34")

    def test_ctrl_s_and_ctrl_o_open_the_dialogs(self):
        """Ctrl+S and Ctrl+O, in a box, open the save and the load dialog; a
        long name loaded shows its start, and stays whole."""
        long_file = self.work() / "long.kwv"
        kwvctl("save", str(long_file), "t1.name=NazwaBardzoDlugaKanalu1")
        self.w.click_into("Edit3")
        self.probe.set("Label1", "-")
        self.w.screen.keys("ctrl+s")
        saving = self.probe.waits("dialog")
        self.w.screen.keys("Escape")
        self.probe.waits("no-dialog")
        self.assertEqual(self.probe.get("Label1"), "-", "the cancelled dialog said something")
        self.w.screen.keys("ctrl+o")
        loading = self.probe.waits("dialog")
        self.assertNotEqual(loading, saving)
        # The name it opens with, the last one loaded, replaced.
        self.w.screen.keys("Home", "shift+End")
        name = self.windows_name(long_file)
        self.w.screen.type(name)
        self.assertEqual(self.probe.until(name, "dialog-text"), name)
        self.w.screen.keys("Return")
        self.probe.waits("no-dialog")
        self.assertEqual(self.probe.get("Label1"), "Odczytano dane do pliku ... — long.kwv")
        self.assertEqual(self.probe.get("Edit34"), "NazwaBardzoDlugaKanalu1")
        self.assertEqual(self.probe.must("first", "Edit34"), "0")


class Window144(WindowCase):
    """At 144 dpi the window and all in it are half as large again, in the
    table's places."""

    requires = ("window144", "prefix-device")

    def test_layout_at_144_dpi(self):
        self.assertEqual(self.probe.must("size"), "1142 560")
        self.assertEqual(self.w.layout_faults(), [])
        status, cut = self.probe.ask("fits")
        self.assertEqual(status, 0, f"a box does not show its start text whole: {cut}")
        status, cut = self.w.widest_numbers()
        self.assertEqual(status, 0, f"'255' or '-128' does not show whole: {cut}")

    def test_drawing_at_144_dpi(self):
        """A long text's start shown, '5a' red, the '>' bold."""
        self.probe.set("Edit35", "NazwaBardzoDlugaKanalu1")
        self.assertEqual(self.probe.must("first", "Edit35"), "0")
        self.probe.set("Edit26", "5a")
        self.w.eventually("'5a' drawn red", lambda: self.w.ink("Edit26").startswith("red"))
        self.w.eventually("the '>' drawn bold", lambda: not self.w.bold_arrows())

    def test_click_lands_at_144_dpi(self):
        self.w.set_port("COM12")
        self.probe.set("Edit26", "7")
        self.sends("SpeedButton21", "--address", "7", "SpeedButton21")
