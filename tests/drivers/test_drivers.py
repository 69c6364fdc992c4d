#!/usr/bin/env python3
"""The real serial drivers' checks: each judges what guest.py saw in one
scenario (KWV_DRIVERS_RESULTS names its findings). Each check is one CTest
case, Drivers.<class>.<check without "test">:

  test_drivers.py --list        the CTest names, one a line
  test_drivers.py NAME...       runs checks by their unittest names
"""

import json
import os
import sys
import unittest

RESULTS = os.environ.get("KWV_DRIVERS_RESULTS", "")
LINE = ("speed=115200 bits=8 parity=0 stopbits=1 crtscts=0 ixon=0 ixoff=0 hupcl=0 clocal=1 "
        "cread=1 raw=1")
DIALOUT_HINT = ("permission denied (it belongs to the group 'dialout', which this user is not "
                "in: sudo usermod -aG dialout $USER, then log in again)")
LIST_PORTS_HINT = " (kwvctl --list-ports lists the ports there are)"


def findings():
    if not hasattr(findings, "cache"):
        with open(RESULTS) as f:
            findings.cache = json.load(f)
    return findings.cache


class Check(unittest.TestCase):
    maxDiff = None

    def seen(self):
        """What the guest's run saw for this check; a failure naming why there is nothing."""
        name = "Drivers." + type(self).__name__ + "." + self._testMethodName[len("test"):]
        found = findings().get(name)
        if found is None:
            self.fail(f"the guest's run saw nothing for {name}: "
                      f"{findings().get('error') or 'no such scenario'}")
        return found

    def assertSentByteExact(self, seen):
        """Every send went out, and the port took exactly what kwvctl's dry
        run prints for it."""
        for s in seen["sends"]:
            self.assertEqual((s["rc"], s["err"]), (0, ""), f"kwvctl {' '.join(s['args'])}")
        self.assertEqual(seen["arrived"], [f for s in seen["sends"] for f in s["dry"]])


class PortChecks:
    """What every port must show: every action byte for byte, the line after."""

    def testEveryActionByteExact(self):
        seen = self.seen()
        self.assertEqual(len(seen["sends"]), 23)
        self.assertSentByteExact(seen)

    def testPolishTextsAndAddress(self):
        seen = self.seen()
        self.assertSentByteExact(seen)
        eeprom, lodz, header = (s["dry"][0].split() for s in seen["sends"])
        self.assertEqual(eeprom[0], "C8", "--address 200")
        self.assertEqual(eeprom[9:15], ["4B", "6F", "63", "69", "6F", "B3"], "Kocioł")
        self.assertEqual(lodz[:1] + lodz[8:12], ["07", "A3", "F3", "64", "9F"], "Łódź at 7")
        self.assertEqual(header[8:11], ["A5", "C6", "CA"], "ĄĆĘ")

    def testRepeat(self):
        seen = self.seen()
        self.assertEqual([len(s["dry"]) for s in seen["sends"]], [5, 3])
        self.assertEqual(len(set(seen["sends"][0]["dry"])), 5, "five Auto Tests, each its digits")
        self.assertSentByteExact(seen)

    def testLineSettingsAfterSends(self):
        seen = self.seen()
        self.assertEqual((seen["rc"], seen["settings"]), (0, LINE), seen["err"])


class HolderChecks:
    """A port another program holds: kwvctl says busy and names the holder
    where it can, sends nothing, and the holder's DTR and RTS stay as it set
    them (DTR on, RTS off), as the driver reports them."""

    def assertLeftAlone(self, why):
        seen = self.seen()
        why = why.replace("PID", str(seen["holder_pid"]))
        self.assertEqual(seen["holder_said"], ["held", "DTR=1 RTS=0"], seen["step"])
        self.assertEqual(seen["rc"], 1, seen["step"])
        self.assertEqual(seen["kwvctl_said"], f"kwvctl: cannot open {self.device}: {why}\n")
        self.assertEqual(seen["arrived"], [])
        self.assertEqual(seen["locks"], [])

    def testHeldByLockFileAsRoot(self):
        name = self.device[len("/dev/"):]
        self.assertLeftAlone(f"busy: process PID (port_holder) holds it (/var/lock/LCK..{name})")

    testHeldByLockFileAsDialoutUser = testHeldByLockFileAsRoot

    def testHeldByFlockAsRoot(self):
        self.assertLeftAlone("busy: process PID (port_holder) holds it (flock)")

    testHeldByFlockAsDialoutUser = testHeldByFlockAsRoot

    def testHeldByExclusiveModeAsRoot(self):
        self.assertLeftAlone("busy: another program holds it (exclusive mode)")

    testHeldByExclusiveModeAsDialoutUser = testHeldByExclusiveModeAsRoot


class Isa16550(PortChecks, HolderChecks, Check):
    device = "/dev/ttyS0"

    def testLineThatTakesNothing(self):
        """A line that takes nothing: the send ends with exit status 3 after
        its 3 s bound, a second kwvctl meanwhile is told busy by the first,
        no lock stays, and once the line takes bytes again the next send
        arrives whole."""
        seen = self.seen()
        self.assertEqual(seen["first_rc"], 3, seen["step"])
        self.assertEqual(seen["first_said"],
                         "kwvctl: /dev/ttyS0: the frame did not go out whole: timed out after 3 s\n")
        self.assertGreaterEqual(seen["took"], 3.0, "the bound waited out")
        self.assertEqual(seen["second_rc"], 1, seen["step"])
        self.assertEqual(seen["second_said"],
                         f"kwvctl: cannot open /dev/ttyS0: busy: process {seen['first_pid']} "
                         "(kwvctl) holds it (/var/lock/LCK..ttyS0)\n")
        self.assertEqual(seen["locks"], [])
        self.assertTrue(all(d.startswith("rejected") for d in seen["drained"]), seen["drained"])
        self.assertSentByteExact(seen["after"])


class Pci16550(PortChecks, Check):
    pass


class UsbFtdi(PortChecks, HolderChecks, Check):
    device = "/dev/ttyUSB0"

    def testSendByIdName(self):
        seen = self.seen()
        self.assertIn(seen["expected_name"], seen["by_id"])
        self.assertSentByteExact(seen)

    def testUnplugDuringRepeat(self):
        """The adapter pulled out while --repeat sends: a clear error, no lock
        left behind, and sends go out again once it is plugged back."""
        seen = self.seen()
        self.assertGreaterEqual(len(seen["before"]), 5, "sending before the unplug")
        self.assertEqual(seen["gone"], "yes", "the port went with the adapter")
        self.assertIn(seen["rc"], (1, 3), seen["kwvctl_said"])
        clear = ("kwvctl: cannot open /dev/ttyUSB0: no such port" + LIST_PORTS_HINT + "\n",
                 "kwvctl: /dev/ttyUSB0: the frame did not go out whole: the line hung up",
                 "kwvctl: /dev/ttyUSB0: written, but the line hung up before it was confirmed\n")
        self.assertTrue(seen["kwvctl_said"].startswith(clear), seen["kwvctl_said"])
        self.assertEqual(len(seen["kwvctl_said"].splitlines()), 1, seen["kwvctl_said"])
        self.assertEqual(seen["locks"], [])
        self.assertSentByteExact(seen["again"])


class ListPorts(Check):
    """kwvctl --list-ports with udev: what a technician picks a port by."""

    def ports(self):
        seen = self.seen()
        self.assertEqual(seen["rc"], 0, seen["err"])
        return {p["name"]: p for p in seen["ports"]}, seen["pci"]

    def testUsbAdapter(self):
        ports, _ = self.ports()
        self.assertEqual(ports.get("ttyUSB0"), {
            "name": "ttyUSB0", "path": "/dev/ttyUSB0",
            "by-id": "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_KWV33-if00-port0",
            "ids": "0403:6001", "manufacturer": "Future Technology Devices International, Ltd",
            "product": "FT232 Serial (UART) IC", "serial": "KWV33", "may-open": True})

    def testPciPortDescribed(self):
        ports, pci = self.ports()
        self.assertEqual(ports.get(pci), {
            "name": pci, "path": "/dev/" + pci, "by-id": "", "ids": "1b36:0002",
            "manufacturer": "Red Hat, Inc.",
            "product": "QEMU PCI 16550A Adapter (QEMU Virtual Machine)", "serial": "",
            "may-open": True})

    def testEmptySlotsHidden(self):
        ports, pci = self.ports()
        self.assertEqual(sorted(ports), sorted(["ttyS0", pci, "ttyUSB0"]))


class EmptySlot(Check):
    def testNoSuchPort(self):
        """A ttyS slot with no UART behind it is no port, told as a missing
        adapter is, with the same hint."""
        seen = self.seen()
        self.assertTrue(seen["empty"], "the guest has empty slots")
        empty, missing = seen["tried"]
        for t in (empty, missing):
            self.assertEqual((t["rc"], t["out"]), (1, "Nie można otworzyc portu\n"), t["err"])
            self.assertEqual(t["err"], f"kwvctl: cannot open /dev/{t['port']}: no such port"
                             + LIST_PORTS_HINT + "\n")


class Permissions(Check):
    def testOutsiderGetsTheDialoutHint(self):
        seen = self.seen()
        self.assertEqual(seen["out"], "Nie można otworzyc portu\n")
        self.assertEqual(seen["err"].splitlines()[:3], [
            "kwvctl: cannot open /dev/ttyS0: " + DIALOUT_HINT, "rc=1", "locks="])
        self.assertEqual(seen["arrived"], [])


class Boot(Check):
    def testFirstSendDoesNotWaitForTheRandomPool(self):
        """The first send after boot goes out at once, while the kernel's
        random pool is not ready yet: nothing in a send waits for it."""
        seen = self.seen()
        self.assertEqual(seen["ready_before"], 0,
                         "the pool was ready before the first send: nothing can be judged")
        self.assertEqual(seen["rc"], 0, seen["output"])
        self.assertEqual(seen["arrived"], seen["expected"])
        # A send that waits for the pool makes the kernel gather it there and
        # then: the pool is ready by its end.
        self.assertTrue(seen["pool_ready_at"] is None or seen["pool_ready_at"] > seen["ended"],
                        f"the send waited for the pool: {seen}")


def names():
    loader = unittest.TestLoader()
    for case in loader.loadTestsFromModule(sys.modules[__name__]):
        for test in case:
            cls, method = test.id().split(".")[-2:]
            yield f"Drivers.{cls}.{method[len('test'):]}", f"{cls}.{method}"


if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        for ctest, unit in names():
            print(ctest, unit)
        sys.exit(0)
    unittest.main(verbosity=2)
