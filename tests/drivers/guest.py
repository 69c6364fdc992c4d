#!/usr/bin/env python3
"""The real serial drivers' guest: kwvctl in a small QEMU machine, on the
kernel's own 8250 driver (an ISA and a PCI 16550) and its ftdi_sio driver
(QEMU's FT232 USB adapter), each port's device side a kwvsim on this machine.

  guest.py prepare --work DIR --kwvctl PATH --holder PATH
      Downloads Debian's kernel, udev and kmod (never installs them) and
      unpacks them into DIR, both kept for the next run, and makes the
      guest's initramfs: busybox as init, the kernel's modules for the
      virtio console, xhci and ftdi_sio, udevd with its rules and hardware
      database, kwvctl and port_holder with their shared libraries.
  guest.py run --work DIR --kwvsim PATH --host-kwvctl PATH
      Starts a kwvsim on a pseudo-terminal for each port, boots the guest
      with each port on one of them, drives it through every scenario and
      writes what it saw, scenario by scenario, to DIR/results.json, which
      test_drivers.py judges.
  guest.py end --work DIR
      Ends the processes a run that was itself ended left behind, by the
      numbers it wrote down (the system checks' state, under KWV_BUILD).

No port of this machine is touched: the guest's ports are QEMU's models,
whose other ends are kwvsim's pseudo-terminals.
"""

import argparse
import base64
import glob
import json
import os
import re
import select
import shutil
import socket
import stat
import subprocess
import sys
import termios
import threading
import time
import traceback
from pathlib import Path

# Bounded commands, processes that die with this one, and the state a run
# leaves for the guest's end: the system checks' own.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system"))
import harness  # noqa: E402

# The guest's modules; modprobe brings what they need.
MODULES = ["virtio_pci", "virtio_console", "xhci_pci", "ftdi_sio"]
# Of udev: the rules that give a serial port its group, its by-id name and
# its properties, and the hardware database's names of PCI and USB devices.
UDEV_RULES = ["50-udev-default.rules", "60-serial.rules", "80-drivers.rules"]
HWDB_FILES = ["20-pci-vendor-model.hwdb", "20-usb-vendor-model.hwdb"]
# The USB adapter's serial number, and the QEMU ids the monitor unplugs it by.
USB_SERIAL = "KWV33"
USB_DEVICE = ["usb-serial", "id=ftdi", "bus=xhci.0", "chardev=usb", "serial=" + USB_SERIAL]
# The guest's users: one in the group dialout, as a technician is, and one outside it.
USERS = {"tech": 1000, "outsider": 1001}
DIALOUT = 20
# How long the whole guest may live (QEMU is ended after it), and each step in it.
GUEST_BOUND = 420
STEP_BOUND = 60
GUEST_KWVCTL = "/opt/kwv/kwvctl"
# The run's processes, written down for the guest's end (harness.save_state).
STATE = "drivers-guest"
GUEST_HOLDER = "/opt/kwv/port_holder"
ACTIONS = ([f"row{r}.{f}" for r in range(1, 7) for f in ("digits", "text", "number")] +
           ["header.digits", "header.text", "header.number", "autotest", "eeprom"])


def say(text):
    print("guest: " + text, flush=True)


def run(args, what, timeout=600, **kwargs):
    """Runs a program of this machine to its end; its output."""
    return harness.run(args, what, timeout, **kwargs).stdout


# --- prepare: the packages and the initramfs


def apt(*args, **kwargs):
    # apt-get download as root needs no sandbox user.
    return harness.apt_get("guest", ["-o", "APT::Sandbox::User=root", *args], 1200,
                           **kwargs).stdout


def wanted_packages():
    """The kernel that linux-image-amd64 stands for; udev and the private
    library of systemd it is made with, of one version whatever the system
    has installed; and kmod."""
    def kernel():
        out = harness.run(["apt-cache", "depends", "linux-image-amd64"], "apt-cache depends",
                          120, check=False).stdout
        found = re.findall(r"Depends: (linux-image-\S+-amd64)", out)
        return found[0] if found else None
    if kernel() is None:
        say("the package lists know no kernel: apt-get update")
        apt("update", "-qq")
    name = kernel()
    if name is None:
        raise AssertionError("apt-cache knows no linux-image-amd64 even after apt-get update")
    return [name, "udev", "libsystemd-shared", "kmod"]


def fetch(work):
    """Downloads and unpacks the packages, unless the last run left them."""
    debs, root = os.path.join(work, "debs"), os.path.join(work, "root")
    wanted = wanted_packages()
    stamp = os.path.join(root, ".unpacked")
    if os.path.exists(stamp) and Path(stamp).read_text() == "\n".join(wanted):
        say(f"packages kept from the last run: {', '.join(wanted)}")
        return root
    say(f"downloading {', '.join(wanted)}")
    shutil.rmtree(debs, ignore_errors=True)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(debs)
    try:
        apt("download", *wanted, cwd=debs)
    except AssertionError as e:
        # Package lists older than the archive name versions it no longer has.
        say(f"{e}: apt-get update, and once more")
        apt("update", "-qq")
        wanted = wanted_packages()
        apt("download", *wanted, cwd=debs)
    for deb in sorted(glob.glob(os.path.join(debs, "*.deb"))):
        run(["dpkg", "-x", deb, root], f"dpkg -x {os.path.basename(deb)}")
    # What the modules need of each other, for the guest's modprobe to find.
    version = kernel_version(root)
    run_named(os.path.join(root, "bin/kmod"), "depmod", ["-b", root, version])
    with open(stamp, "w") as f:
        f.write("\n".join(wanted))
    return root


def run_named(program, name, args):
    """Runs a multi-call program under one of its names (kmod as depmod)."""
    return run(["bash", "-c", 'exec -a "$0" "$@"', name, program, *args],
               f"{name} {' '.join(args)}")


def kernel_version(root):
    found = glob.glob(os.path.join(root, "boot/vmlinuz-*"))
    if len(found) != 1:
        raise AssertionError(f"no single kernel in {root}/boot: {found}")
    return os.path.basename(found[0])[len("vmlinuz-"):]


class Tree:
    """The initramfs's files, written as a newc cpio archive."""

    def __init__(self):
        self.entries = {}

    def folder(self, path, mode=0o755):
        if path.strip("/.") == "":
            return
        parts = path.strip("/").split("/")
        for i in range(1, len(parts) + 1):
            sub = "/".join(parts[:i])
            if sub not in self.entries:
                self.entries[sub] = (stat.S_IFDIR | 0o755, b"", 0)
        self.entries[path.strip("/")] = (stat.S_IFDIR | mode, b"", 0)

    def file(self, path, data, mode=0o644):
        self.folder(os.path.dirname(path.strip("/")) or ".")
        self.entries[path.strip("/")] = (stat.S_IFREG | mode, data, 0)

    def copy(self, source, path=None, mode=None):
        with open(source, "rb") as f:
            data = f.read()
        if mode is None:
            mode = os.stat(source).st_mode & 0o7777
        self.file(path or source, data, mode)

    def link(self, path, target):
        self.folder(os.path.dirname(path.strip("/")) or ".")
        self.entries[path.strip("/")] = (stat.S_IFLNK | 0o777, target.encode(), 0)

    def device(self, path, major, minor, mode=0o600):
        self.folder(os.path.dirname(path.strip("/")))
        self.entries[path.strip("/")] = (stat.S_IFCHR | mode, b"", os.makedev(major, minor))

    def program(self, source, path=None, unpacked=None):
        """A program and every shared library it needs, from ldd; a library
        found in the unpacked packages first, and put where they would
        install it."""
        self.copy(source, path)
        env = dict(os.environ, LD_LIBRARY_PATH=unpacked_libraries(unpacked)) if unpacked else None
        out = run(["ldd", source], f"ldd {source}", 60, env=env)
        for line in out.splitlines():
            if "not found" in line:
                raise AssertionError(f"{source} needs a library this machine lacks: {line.strip()}")
            m = re.search(r"(/\S+) \(0x", line)
            if m:
                library = m.group(1)
                inside = unpacked and library.startswith(unpacked.rstrip("/") + "/")
                self.copy(library, library[len(unpacked.rstrip("/")):] if inside else None, 0o755)

    def write(self, path):
        out = bytearray()
        for number, (name, (mode, data, rdev)) in enumerate(sorted(self.entries.items()), 1):
            if name == ".":
                continue
            encoded = name.encode() + b"\0"
            fields = [number, mode, 0, 0, 1, 0, len(data), 0, 0,
                      os.major(rdev), os.minor(rdev), len(encoded), 0]
            out += b"070701" + b"".join(b"%08X" % v for v in fields) + encoded
            out += b"\0" * (-len(out) % 4) + data
            out += b"\0" * (-len(out) % 4)
        trailer = b"TRAILER!!!\0"
        out += b"070701" + b"".join(b"%08X" % v for v in
                                    [0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, len(trailer), 0]) + trailer
        out += b"\0" * (-len(out) % 512)
        with open(path, "wb") as f:
            f.write(out)


# Waits, within SECONDS, until COMMAND succeeds; says what it waited for
# when it does not.
WAIT_FOR = r"""#!/bin/sh
seconds=$1 what=$2
shift 2
end=$(( $(cut -d. -f1 /proc/uptime) + seconds ))
until "$@"; do
  if [ "$(cut -d. -f1 /proc/uptime)" -ge "$end" ]; then
    echo "waited $seconds s for $what: it did not come" >&2
    exit 1
  fi
  sleep 0.02
done
"""

INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin:/sbin:/usr/bin:/usr/sbin:/opt/kwv
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /tmp
mkdir -p -m 1777 /run/lock
modprobe -a virtio_pci virtio_console
wait-for 10 "the virtio console" test -e /dev/hvc0
exec >/dev/hvc0 2>&1 </dev/null
echo "guest: up after $(cut -d' ' -f1 /proc/uptime) s"
modprobe -a xhci_pci ftdi_sio
ctl=
for p in /sys/class/virtio-ports/*; do
  [ "$(cat "$p/name" 2>/dev/null)" = kwv.ctl ] && ctl=/dev/${p##*/}
done
[ -n "$ctl" ] && wait-for 10 "the control port $ctl" test -e "$ctl" ||
  { echo "guest: no control port"; poweroff -f; }
exec /opt/kwv/agent "$ctl"
"""

# Takes one step at a time from the host on the control port: a line of
# base64 holding a shell script, run with its output caught; the answer is
# one line, the exit status and the output and error output in base64. A
# read that finds no host yet (the port's other end not connected) is tried
# again.
AGENT = r"""#!/bin/sh
exec 3<>"$1"
while :; do
  if ! read -r step <&3; then sleep 0.05; continue; fi
  echo "$step" | base64 -d >/tmp/step.sh
  sh /tmp/step.sh >/tmp/step.out 2>/tmp/step.err </dev/null
  rc=$?
  echo "$rc $(base64 -w 0 </tmp/step.out) $(base64 -w 0 </tmp/step.err)" >&3
done
"""


def unpacked_libraries(root):
    """Where the unpacked packages keep their shared libraries (systemd's own
    private one among them), for a program of theirs run here."""
    return ":".join(glob.glob(os.path.join(root, "usr/lib/*/systemd")) +
                    glob.glob(os.path.join(root, "usr/lib/*-linux-gnu")))


def hwdb(root, into):
    """The hardware database's names of PCI and USB devices, compiled."""
    source = os.path.join(into, "src")
    for folder in ("lib/udev/hwdb.d", "etc/udev"):
        os.makedirs(os.path.join(source, folder), exist_ok=True)
    for name in HWDB_FILES:
        shutil.copy(os.path.join(root, "lib/udev/hwdb.d", name),
                    os.path.join(source, "lib/udev/hwdb.d"))
    run([os.path.join(root, "bin/systemd-hwdb"), "--root=" + source, "update"],
        "systemd-hwdb update", env=dict(os.environ, LD_LIBRARY_PATH=unpacked_libraries(root)))
    built = glob.glob(os.path.join(source, "**/hwdb.bin"), recursive=True)
    if len(built) != 1:
        raise AssertionError(f"systemd-hwdb made no single hwdb.bin: {built}")
    return built[0]


def modules(root, version, tree):
    """The wanted modules and all they need, with what busybox's modprobe reads."""
    base = os.path.join(root, "lib/modules", version)
    needs = {}
    with open(os.path.join(base, "modules.dep")) as f:
        for line in f:
            module, _, deps = line.partition(":")
            needs[module] = deps.split()
    by_name = {os.path.basename(m).split(".ko")[0].replace("-", "_"): m for m in needs}
    todo = [by_name[m] for m in MODULES]
    taken = set()
    while todo:
        m = todo.pop()
        if m not in taken:
            taken.add(m)
            todo += needs[m]
    for m in taken:
        tree.copy(os.path.join(base, m), os.path.join("lib/modules", version, m))
    with_deps = "".join(f"{m}: {' '.join(needs[m])}\n" for m in sorted(taken))
    tree.file(os.path.join("lib/modules", version, "modules.dep"), with_deps.encode())
    for name in ("modules.builtin", "modules.order"):
        tree.copy(os.path.join(base, name), os.path.join("lib/modules", version, name))


def prepare(work, kwvctl, holder):
    started = time.monotonic()
    os.makedirs(work, exist_ok=True)
    root = fetch(work)
    version = kernel_version(root)
    tree = Tree()
    tree.copy(shutil.which("busybox") or "/bin/busybox", "bin/busybox", 0o755)
    tree.file("init", INIT.encode(), 0o755)
    tree.file("opt/kwv/agent", AGENT.encode(), 0o755)
    tree.file("opt/kwv/wait-for", WAIT_FOR.encode(), 0o755)
    for folder in ("proc", "sys", "dev", "run", "tmp", "etc", "root"):
        tree.folder(folder)
    tree.link("var/lock", "/run/lock")
    tree.device("dev/console", 5, 1)
    tree.file("etc/passwd", ("root:x:0:0:root:/root:/bin/sh\n" + "".join(
        f"{u}:x:{uid}:{uid}:{u}:/tmp:/bin/sh\n" for u, uid in USERS.items())).encode())
    tree.file("etc/group", ("root:x:0:\n" + f"dialout:x:{DIALOUT}:tech\n" + "".join(
        f"{u}:x:{uid}:\n" for u, uid in USERS.items())).encode())
    tree.program(kwvctl, GUEST_KWVCTL)
    tree.program(holder, GUEST_HOLDER)
    tree.program(os.path.join(root, "bin/udevadm"), "bin/udevadm", root)
    tree.link("lib/systemd/systemd-udevd", "/bin/udevadm")
    for rule in UDEV_RULES:
        tree.copy(os.path.join(root, "lib/udev/rules.d", rule), "lib/udev/rules.d/" + rule)
    tree.copy(hwdb(root, os.path.join(work, "hwdb")), "etc/udev/hwdb.bin")
    modules(root, version, tree)
    tree.write(os.path.join(work, "initramfs.cpio"))
    shutil.copy(os.path.join(root, "boot", "vmlinuz-" + version), os.path.join(work, "vmlinuz"))
    size = os.path.getsize(os.path.join(work, "initramfs.cpio")) / 1e6
    say(f"kernel {version}, initramfs {size:.1f} MB, in {time.monotonic() - started:.1f} s")


# --- run: the guest, its ports and the scenarios


class Sim:
    """A kwvsim on a pseudo-terminal: one port's device side. Every frame and
    every run of rejected bytes it reports is kept, in order."""

    def __init__(self, kwvsim, link, pids):
        self.link = link
        with open(link + ".err", "w") as err:
            self.process = harness.start([kwvsim, "--json", "--link", link],
                                         stdout=subprocess.PIPE, stderr=err, text=True)
        pids.append(self.process.pid)
        self.events = []
        self.changed = threading.Condition()
        ready = self.process.stdout.readline()  # its port, once the link is made
        if not ready.startswith("{"):
            raise AssertionError(f"kwvsim on {link} did not start: {ready!r} "
                                 f"{Path(link + '.err').read_text()[-500:]}")
        threading.Thread(target=self.take, daemon=True).start()

    def take(self):
        for line in self.process.stdout:
            with self.changed:
                self.events.append(json.loads(line))
                self.changed.notify_all()

    def mark(self):
        with self.changed:
            return len(self.events)

    def since(self, mark, frames=None, quiet=0.5, bound=10.0):
        """What arrived since the mark: waits, within the bound, until `frames`
        frames have come or, without a number, until the line has been quiet
        for `quiet` seconds; frames as their bytes, rejected runs as
        "rejected: ..."."""
        deadline = time.monotonic() + bound
        with self.changed:
            while True:
                got = len(self.events)
                if frames is not None and sum("frame" in e for e in self.events[mark:]) >= frames:
                    break
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.changed.wait(min(quiet, left) if frames is None else left)
                if frames is None and len(self.events) == got:
                    break
        return [e["frame"] if "frame" in e else f"rejected: {e.get('rejected')} {e.get('bytes')}"
                for e in self.events[mark:]]

    def end(self):
        harness.end_group(self.process.pid, f"kwvsim on {self.link}", 5)
        self.process.wait()


class Guest:
    """The QEMU machine, its control port and its monitor."""

    def __init__(self, work, sims, pids):
        self.work = work
        rundir = os.path.join(work, "run")
        self.console = os.path.join(rundir, "console.log")
        ctl, qmp = os.path.join(rundir, "ctl.sock"), os.path.join(rundir, "qmp.sock")
        args = [
            "timeout", "-k", "10", str(GUEST_BOUND),
            "qemu-system-x86_64", "-M", "pc", "-accel", "tcg", "-m", "512", "-nodefaults",
            "-display", "none", "-no-reboot",
            "-kernel", os.path.join(work, "vmlinuz"),
            "-initrd", os.path.join(work, "initramfs.cpio"),
            "-append", "console=hvc0 panic=-1 loglevel=4",
            "-device", "virtio-serial-pci,id=vs",
            "-chardev", f"file,id=con,path={self.console}",
            "-device", "virtconsole,chardev=con,bus=vs.0",
            "-chardev", f"socket,id=ctl,path={ctl},server=on,wait=off",
            "-device", "virtserialport,chardev=ctl,name=kwv.ctl,bus=vs.0",
            "-qmp", f"unix:{qmp},server=on,wait=off",
            "-chardev", f"serial,id=isa,path={sims['isa'].link}",
            "-device", "isa-serial,chardev=isa,index=0",
            "-chardev", f"serial,id=pci,path={sims['pci'].link}",
            "-device", "pci-serial,chardev=pci",
            "-chardev", f"serial,id=usb,path={sims['usb'].link}",
            "-device", "qemu-xhci,id=xhci",
            "-device", ",".join(USB_DEVICE),
        ]
        # Its output goes to a file, which never fills up and stops it.
        self.log = os.path.join(rundir, "qemu.log")
        with open(self.log, "w") as log:
            self.process = harness.start(args, stdout=log, stderr=subprocess.STDOUT)
        pids.append(self.process.pid)
        self.ctl = self.connect(ctl)
        self.qmp = self.connect(qmp)
        self.qmp_buffer = b""
        self.buffer = b""
        self.qmp_call("qmp_capabilities")

    def connect(self, path):
        def connected():
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.connect(path)
                return s
            except OSError:
                s.close()
                if self.process.poll() is not None:
                    log = Path(self.log).read_text(errors="replace")
                    raise AssertionError(f"QEMU ended at its start: {log[-2000:]}")
                return None

        return harness.wait_until(f"QEMU's socket {path}", connected, 30, interval=0.05)

    def read_line(self, sock, bound, what):
        buffer = self.buffer if sock is self.ctl else self.qmp_buffer
        deadline = time.monotonic() + bound
        while b"\n" not in buffer:
            left = deadline - time.monotonic()
            if left <= 0 or self.process.poll() is not None:
                raise AssertionError(f"no answer within {bound} s to {what}"
                              f"{' (QEMU ended)' if self.process.poll() is not None else ''}")
            ready, _, _ = select.select([sock], [], [], min(left, 1.0))
            if ready:
                chunk = sock.recv(65536)
                if not chunk:
                    raise AssertionError(f"the guest went away while waiting for {what}")
                buffer += chunk
        line, _, rest = buffer.partition(b"\n")
        if sock is self.ctl:
            self.buffer = rest
        else:
            self.qmp_buffer = rest
        return line

    def qmp_call(self, command, wait_event=None, **arguments):
        message = {"execute": command}
        if arguments:
            message["arguments"] = arguments
        self.qmp.sendall(json.dumps(message).encode() + b"\n")
        answer, event = None, wait_event is None
        while answer is None or not event:
            got = json.loads(self.read_line(self.qmp, 30, f"the monitor's {command}"))
            if "error" in got:
                raise AssertionError(f"the monitor refused {command}: {got['error']}")
            if "return" in got:
                answer = got["return"]
            if wait_event and got.get("event") == wait_event:
                event = True
        return answer

    def step(self, script, bound=STEP_BOUND):
        """Runs a shell script in the guest: its exit status, output and error output."""
        self.ctl.sendall(base64.b64encode(script.encode()) + b"\n")
        line = self.read_line(self.ctl, bound, "the step " + script.strip().splitlines()[0])
        rc, out, err = (line.decode().split(" ") + ["", ""])[:3]
        return int(rc), base64.b64decode(out).decode(errors="replace"), \
            base64.b64decode(err).decode(errors="replace")

    def end(self):
        try:
            self.ctl.sendall(base64.b64encode(b"poweroff -f\n") + b"\n")
            self.process.wait(20)
        except (OSError, subprocess.TimeoutExpired):
            # SIGTERM, which timeout passes on to QEMU; SIGKILL to both after 15 s.
            harness.end_group(self.process.pid, "QEMU", 15)
            self.process.wait()


def kwvctl(args, as_user=None):
    """A kwvctl command line for a guest script, as root or as a user. Its
    leaks are looked for on this machine's tests; in the guest, where every
    run costs a second, only its other sanitizer checks run."""
    line = " ".join(["ASAN_OPTIONS=detect_leaks=0", GUEST_KWVCTL,
                     *(shell_word(a) for a in args)])
    return line if as_user is None else f"su -s /bin/sh {as_user} -c {shell_word(line)}"


def fields(out):
    """The "key=value" words of a step's lines; "locks=" takes the rest of its line."""
    found = {}
    for line in out.splitlines():
        if line.startswith("locks="):
            found["locks"] = line[len("locks="):].split()
        elif re.match(r"^[a-z_]+=", line):
            found.update(word.split("=", 1) for word in line.split() if "=" in word)
    return found


def said(out, prefix):
    """The lines of a step's output that begin with the prefix, without it."""
    return "".join(line[len(prefix):] + "\n" for line in out.splitlines()
                   if line.startswith(prefix))


def shell_word(text):
    return "'" + text.replace("'", "'\\''") + "'"


class Scenarios:
    """Drives the guest and writes down what it saw, under each check's name."""

    def __init__(self, guest, sims, host_kwvctl):
        self.guest, self.sims, self.host_kwvctl = guest, sims, host_kwvctl
        self.results = {}
        self.ports = {"isa": "/dev/ttyS0", "usb": "/dev/ttyUSB0"}

    def record(self, name, **seen):
        self.results["Drivers." + name] = seen

    def host_dry_run(self, args):
        return harness.run([self.host_kwvctl, "--dry-run", *args], "kwvctl's dry run", 30,
                           check=False).stdout.split("\n")[:-1]

    def sends(self, port, commands):
        """Each command sent in the guest, what kwvctl's dry run prints for
        it (the same kwvctl, on this machine), and what the port's kwvsim
        took meanwhile."""
        script = ""
        for args in commands:
            script += (f"{kwvctl(['-q', '--port', self.port_path(port), *args])} 2>/tmp/err\n"
                       "echo \"@@ $?\"\n"
                       "sed 's/^/!! /' /tmp/err\n")
        mark = self.sims[port].mark()
        rc, out, err = self.guest.step(script)
        sent = []
        for line in out.splitlines():
            if line.startswith("@@ "):
                sent.append({"rc": int(line[3:]), "err": ""})
            elif line.startswith("!! "):
                sent[-1]["err"] += line[3:] + "\n"
        for s, args in zip(sent, commands):
            s["args"] = args
            s["dry"] = self.host_dry_run(args)
        expected = sum(len(s["dry"]) for s in sent)
        return {"sends": sent, "arrived": self.sims[port].since(mark, expected), "step_err": err}

    def port_path(self, port):
        return self.ports[port]

    def boot(self):
        """The first send after boot, before the kernel's random pool is ready."""
        mark = self.sims["isa"].mark()
        rc, out, err = self.guest.step(
            "dmesg | grep -c 'crng init done' >/tmp/ready\n"
            "t0=$(cut -d' ' -f1 /proc/uptime)\n"
            f"{kwvctl(['--port', '/dev/ttyS0', 'header.digits'])} >/dev/null 2>/tmp/err\n"
            "rc=$?\n"
            "t1=$(cut -d' ' -f1 /proc/uptime)\n"
            "echo \"ready_before=$(cat /tmp/ready) t0=$t0 t1=$t1 rc=$rc\"\n"
            "dmesg | grep 'crng init done' || true\n"
            "cat /tmp/err\n")
        seen = fields(out)
        crng = re.findall(r"\[\s*([0-9.]+)\].*crng init done", out)
        self.record("Boot.FirstSendDoesNotWaitForTheRandomPool",
                    ready_before=int(seen["ready_before"]), rc=int(seen["rc"]),
                    started=float(seen["t0"]), ended=float(seen["t1"]),
                    pool_ready_at=float(crng[0]) if crng else None,
                    arrived=self.sims["isa"].since(mark, 1),
                    expected=self.host_dry_run(["header.digits"]), output=out + err)

    def start_udev(self):
        rc, out, err = self.guest.step(
            "mkdir -p /run/udev\n"
            "/lib/systemd/systemd-udevd --daemon\n"
            "udevadm trigger --action=add\n"
            "udevadm settle --timeout=60\n"
            "ls -l /dev/ttyS0 /dev/ttyUSB0\n"
            "for l in /dev/serial/by-id/*; do echo \"by-id $l\"; done\n"
            "for d in /sys/class/tty/ttyS*; do\n"
            "  case $(readlink -f $d/device) in */pci*) echo \"pci ${d##*/}\";; esac\n"
            "done\n", bound=120)
        pci = [line.split()[1] for line in out.splitlines() if line.startswith("pci ")]
        if rc != 0 or len(pci) != 1:
            raise AssertionError(f"udev did not start as expected ({rc}): {out} {err}")
        self.ports["pci"] = "/dev/" + pci[0]
        self.by_id = [line.split()[1] for line in out.splitlines() if line.startswith("by-id ")]
        say(f"udev started: the PCI port is {self.ports['pci']}, the adapter's by-id names "
            f"{' '.join(self.by_id)}")

    def actions(self, name, port):
        self.record(f"{name}.EveryActionByteExact", **self.sends(port, [[a] for a in ACTIONS]))
        self.record(f"{name}.PolishTextsAndAddress", **self.sends(port, [
            ["--address", "200", "eeprom", "t1.name=Kocioł", "t4.name=Żółw",
             "info=Zażółć gęślą jaźń"],
            ["--address", "7", "row1.text", "row1.text=Łódź"],
            ["--address", "0", "header.text", "header.text=ĄĆĘŁŃÓŚŹŻ ąćęłńóśźż"]]))
        self.record(f"{name}.Repeat", **self.sends(port, [
            ["--repeat", "5", "autotest"], ["--repeat", "3", "eeprom"]]))
        rc, out, err = self.guest.step(f"{GUEST_HOLDER} settings {self.port_path(port)}")
        self.record(f"{name}.LineSettingsAfterSends", rc=rc, settings=out.strip(), err=err)

    def by_id_send(self):
        name = "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_" + USB_SERIAL + "-if00-port0"
        seen = self.sends("usb", [["--port", "serial/by-id/" + os.path.basename(name), "eeprom"]])
        self.record("UsbFtdi.SendByIdName", by_id=self.by_id, expected_name=name, **seen)

    def list_ports(self):
        rc, out, err = self.guest.step(kwvctl(["--list-ports", "--json"]))
        ports = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
        seen = {"rc": rc, "ports": ports, "err": err, "pci": os.path.basename(self.ports["pci"])}
        for check in ("UsbAdapter", "PciPortDescribed", "EmptySlotsHidden"):
            self.record("ListPorts." + check, **seen)

    def empty_slot(self):
        rc, out, err = self.guest.step(
            "for p in /sys/class/tty/ttyS*; do echo \"${p##*/} $(cat $p/type)\"; done\n")
        empty = [line.split()[0] for line in out.splitlines() if line.split()[1:] == ["0"]]
        tried = []
        for name in empty[:1] + ["ttyUSB9"]:
            rc, out, err = self.guest.step(kwvctl(["--port", name, "eeprom"]))
            tried.append({"port": name, "rc": rc, "out": out, "err": err})
        self.record("EmptySlot.NoSuchPort", empty=empty, tried=tried)

    def holders(self, name, port):
        device = self.port_path(port)
        for how, check in (("lock-file", "HeldByLockFile"), ("flock", "HeldByFlock"),
                           ("exclusive", "HeldByExclusiveMode")):
            for user, who in ((None, "AsRoot"), ("tech", "AsDialoutUser")):
                mark = self.sims[port].mark()
                rc, out, err = self.guest.step(
                    "rm -f /tmp/go /tmp/held\n"
                    f"{GUEST_HOLDER} {how} {device} /tmp/go >/tmp/held 2>&1 &\n"
                    "holder=$!\n"
                    "wait-for 20 \"the holder's hold\" grep -q held /tmp/held\n"
                    "echo \"holder=$holder\"\n"
                    f"{kwvctl(['--port', device, 'header.digits'], user)} >/dev/null 2>/tmp/err\n"
                    "echo \"rc=$?\"\n"
                    "touch /tmp/go\n"
                    "wait $holder\n"
                    "sed 's/^/holder: /' /tmp/held\n"
                    "sed 's/^/kwvctl: /' /tmp/err\n"
                    "echo \"locks=$(ls -A /var/lock | tr '\\n' ' ')\"\n")
                seen = fields(out)
                self.record(f"{name}.{check}{who}", how=how, user=user or "root",
                            holder_pid=int(seen.get("holder", "0")),
                            rc=int(seen.get("rc", "-1")),
                            holder_said=said(out, "holder: ").splitlines(),
                            kwvctl_said=said(out, "kwvctl: "), locks=seen.get("locks", ["?"]),
                            arrived=self.sims[port].since(mark),
                            step=out + err)

    def line_takes_nothing(self):
        """The ISA port's other end stops taking bytes (flow stopped on this
        machine's pseudo-terminal, which QEMU writes to): the send times out,
        another kwvctl meanwhile is told busy, and once the line takes bytes
        again the next send arrives whole."""
        sim = self.sims["isa"]
        stopper = os.open(sim.link, os.O_RDWR | os.O_NOCTTY)
        try:
            termios.tcflow(stopper, termios.TCOOFF)
            rc, out, err = self.guest.step(
                f"{kwvctl(['--port', '/dev/ttyS0', 'eeprom'])} >/dev/null 2>/tmp/first &\n"
                "first=$!\n"
                "t0=$(cut -d' ' -f1 /proc/uptime)\n"
                "wait-for 20 \"the first kwvctl's lock\" test -e /var/lock/LCK..ttyS0\n"
                f"{kwvctl(['--port', '/dev/ttyS0', 'header.digits'])} >/dev/null 2>/tmp/second\n"
                "echo \"second=$?\"\n"
                "wait $first\n"
                "echo \"first=$? pid=$first took=$(echo \"$(cut -d' ' -f1 /proc/uptime) - $t0\" | bc)\"\n"
                "echo \"locks=$(ls -A /var/lock | tr '\\n' ' ')\"\n"
                "sed 's/^/first: /' /tmp/first\n"
                "sed 's/^/second: /' /tmp/second\n")
        finally:
            mark = sim.mark()
            termios.tcflow(stopper, termios.TCOON)
            os.close(stopper)
        drained = sim.since(mark)
        after = self.sends("isa", [["header.digits"]])
        seen = fields(out)
        self.record("Isa16550.LineThatTakesNothing",
                    first_rc=int(seen.get("first", "-1")), second_rc=int(seen.get("second", "-1")),
                    first_pid=int(seen.get("pid", "0")), took=float(seen.get("took", "0")),
                    locks=seen.get("locks", ["?"]), first_said=said(out, "first: "),
                    second_said=said(out, "second: "), drained=drained, after=after,
                    step=out + err)

    def unplug(self):
        """The USB adapter pulled out while a --repeat sends, and plugged back."""
        sim = self.sims["usb"]
        mark = sim.mark()
        repeat = kwvctl(['-q', '--port', '/dev/ttyUSB0', '--repeat', '100000', 'autotest'])
        self.guest.step("rm -f /tmp/unplug.rc\n"
                        f"( {repeat} >/dev/null 2>/tmp/unplug.err; echo $? >/tmp/unplug.rc ) &\n")
        before = sim.since(mark, 5, bound=20)
        self.guest.qmp_call("device_del", wait_event="DEVICE_DELETED", id="ftdi")
        rc, out, err = self.guest.step(
            "wait-for 20 \"kwvctl's end\" test -s /tmp/unplug.rc\n"
            "echo \"rc=$(cat /tmp/unplug.rc)\"\n"
            "echo \"locks=$(ls -A /var/lock | tr '\\n' ' ')\"\n"
            "echo \"gone=$([ -e /dev/ttyUSB0 ] && echo no || echo yes)\"\n"
            "sed 's/^/kwvctl: /' /tmp/unplug.err\n")
        during = sim.since(mark)
        self.guest.qmp_call("device_add", **dict(
            [("driver", USB_DEVICE[0])] + [kv.split("=") for kv in USB_DEVICE[1:]]))
        rc2, out2, err2 = self.guest.step(
            "wait-for 20 \"the adapter plugged back\" test -e /dev/ttyUSB0\n"
            "udevadm settle --timeout=30\n"
            "ls -l /dev/ttyUSB0\n")
        again = self.sends("usb", [["header.digits"]])
        seen = fields(out)
        self.record("UsbFtdi.UnplugDuringRepeat", before=before, during=during,
                    rc=int(seen.get("rc") or "-1"), gone=seen.get("gone"),
                    locks=seen.get("locks", ["?"]), kwvctl_said=said(out, "kwvctl: "),
                    replugged=out2 + err2, again=again)

    def permission(self):
        mark = self.sims["isa"].mark()
        rc, out, err = self.guest.step(
            f"{kwvctl(['--port', '/dev/ttyS0', 'header.digits'], 'outsider')}\n"
            "echo \"rc=$?\" >&2\n"
            "echo \"locks=$(ls -A /var/lock | tr '\\n' ' ')\" >&2\n"
            "ls -l /dev/ttyS0 >&2\n")
        self.record("Permissions.OutsiderGetsTheDialoutHint", out=out, err=err,
                    arrived=self.sims["isa"].since(mark))

    def all(self):
        self.boot()
        self.start_udev()
        for name, port in (("Isa16550", "isa"), ("Pci16550", "pci"), ("UsbFtdi", "usb")):
            self.actions(name, port)
        self.by_id_send()
        self.list_ports()
        self.empty_slot()
        self.holders("Isa16550", "isa")
        self.holders("UsbFtdi", "usb")
        self.permission()
        self.line_takes_nothing()
        self.unplug()


def run_guest(work, kwvsim, host_kwvctl):
    started = time.monotonic()
    rundir = os.path.join(work, "run")
    shutil.rmtree(rundir, ignore_errors=True)
    os.makedirs(rundir)
    results_path = os.path.join(work, "results.json")
    if os.path.exists(results_path):
        os.remove(results_path)
    pids = []
    sims, guest, scenarios = {}, None, None
    error = None
    try:
        for port in ("isa", "pci", "usb"):
            sims[port] = Sim(kwvsim, os.path.join(rundir, port), pids)
            harness.save_state(STATE, pids=pids)
        guest = Guest(work, sims, pids)
        harness.save_state(STATE, pids=pids)
        scenarios = Scenarios(guest, sims, host_kwvctl)
        rc, out, err = guest.step("echo agent", bound=120)
        assert (rc, out.strip()) == (0, "agent"), \
            f"the guest's agent answered its first step with status {rc}: {out}{err}"
        say(f"guest ready after {time.monotonic() - started:.1f} s")
        scenarios.all()
    except AssertionError as e:
        error = str(e)
    except Exception as e:  # a step's answer not as expected: told, with where
        error = f"{type(e).__name__}: {e} ({traceback.format_exc(limit=-2).strip()})"
    finally:
        if guest:
            guest.end()
        for sim in sims.values():
            sim.end()
        harness.drop_state(STATE)
    console = Path(rundir, "console.log").read_text(errors="replace") \
        if os.path.exists(os.path.join(rundir, "console.log")) else ""
    results = scenarios.results if scenarios else {}
    results["error"] = error
    results["console"] = console[-20000:]
    with open(results_path, "w") as f:
        json.dump(results, f, indent=1, ensure_ascii=False)
    say(f"{len(results) - 2} checks' findings in {results_path}, "
        f"the guest's run {time.monotonic() - started:.1f} s")
    if error:
        # Each check whose scenario did not run then fails, saying why.
        say("the run broke off: " + error)
        print(console[-3000:])
    return 0


def end():
    """Ends what a run that was itself ended left behind: each process it
    started leads a group of its own (QEMU's under timeout's), ended with
    SIGTERM and, after 15 s, SIGKILL."""
    try:
        pids = harness.load_state(STATE)["pids"]
    except AssertionError:
        return 0  # the run ended what it started
    for pid in pids:
        if harness.alive(pid):
            say(f"ending process {pid}, which an earlier run left, with its group")
        harness.end_group(pid, f"process {pid}'s group", 15)
    harness.drop_state(STATE)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["prepare", "run", "end"])
    parser.add_argument("--work", required=True)
    parser.add_argument("--kwvctl")
    parser.add_argument("--holder")
    parser.add_argument("--kwvsim")
    parser.add_argument("--host-kwvctl")
    o = parser.parse_args()
    try:
        if o.command == "prepare":
            prepare(o.work, o.kwvctl, o.holder)
            return 0
        if o.command == "run":
            return run_guest(o.work, o.kwvsim, o.host_kwvctl)
        return end()
    except AssertionError as e:
        say("failed: " + str(e))
        return 1


if __name__ == "__main__":
    sys.exit(main())
