"""What the system checks share: the build's configuration, bounded waits
and commands, processes that cannot outlive the check that started them,
and the state that fixtures hand to the cases that need them, kept as
files in the build folder."""

import ctypes
import json
import os
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


class Config:
    """The build folder's system/config.json, written by CMake."""

    def __init__(self, build):
        self.build = Path(build).resolve()
        data = json.loads((self.build / "system" / "config.json").read_text())
        self.kind = data["kind"]
        self.stage = data["stage"]
        self.source = Path(data["source"])
        self.wine = data["wine"]
        self.host_tools = Path(data["host_tools"]) if data["host_tools"] else None
        self.kwvctl64 = data["kwvctl64"]
        self.state = self.build / "system" / "state"
        self.state.mkdir(parents=True, exist_ok=True)

    @property
    def windows(self):
        return self.kind != "linux"

    def path(self, relative):
        return self.build / relative


_config = None


def config():
    """The configuration of the build folder the checks run for."""
    global _config
    if _config is None:
        _config = Config(os.environ["KWV_BUILD"])
    return _config


def save_state(name, **values):
    """Writes what a fixture made, for the cases and its cleanup."""
    path = config().state / f"{name}.json"
    path.write_text(json.dumps(values))


def load_state(name):
    """What a fixture made; fails (with its name) when it made nothing."""
    path = config().state / f"{name}.json"
    if not path.exists():
        raise AssertionError(f"the fixture '{name}' has not been set up ({path} is missing)")
    return json.loads(path.read_text())


def drop_state(name):
    (config().state / f"{name}.json").unlink(missing_ok=True)


class Timeout(AssertionError):
    pass


def wait_until(what, condition, timeout, interval=0.1):
    """Calls condition until it returns something true, for at most timeout
    seconds; returns that, or fails saying what it waited for."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout(f"waited {timeout:g} s for {what}")
        time.sleep(interval)


def _die_with_parent():
    # Runs in the child before it starts the program: it is killed when the
    # check's process ends, however that ends.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _own_group():
    os.setsid()


def run(command, what, timeout, env=None, check=True, stdin=subprocess.DEVNULL, cwd=None,
        text=True):
    """Runs a command to its end within timeout seconds, its output caught;
    a command that does not end is killed with all it started. With check,
    a non-zero exit fails the check with the command's output. The output
    goes to files, not pipes, so that what the command leaves running (a
    wineserver, Wine's services) cannot keep the wait from ending."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, stdout=out, stderr=err, stdin=stdin, env=env,
                                   cwd=cwd, preexec_fn=_group_dying_with_parent)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            kill_group(process.pid)
            process.wait()
            raise Timeout(f"{what}: no end within {timeout:g} s ({' '.join(map(str, command))})")
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read(), err.read()
    if text:
        stdout, stderr = stdout.decode(errors="replace"), stderr.decode(errors="replace")
    result = subprocess.CompletedProcess(command, process.returncode, stdout, stderr)
    if check and result.returncode != 0:
        raise AssertionError(f"{what}: exit status {result.returncode}\n{stdout}{stderr}")
    return result


def _group_dying_with_parent():
    _own_group()
    _die_with_parent()


def start(command, env=None, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
          stdin=subprocess.DEVNULL, text=False, cwd=None):
    """A process that lives while the check's process does: in a group of
    its own, ended with that group when the check ends."""
    return subprocess.Popen(command, env=env, stdout=stdout, stderr=stderr, stdin=stdin,
                            text=text, cwd=cwd, preexec_fn=_group_dying_with_parent)


def start_detached(command, log, env=None):
    """A process that outlives the fixture that starts it (the cases use
    it), in a group of its own, which the fixture's cleanup ends; returns
    its process id."""
    with open(log, "ab") as out:
        process = subprocess.Popen(command, env=env, stdout=out, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, preexec_fn=_own_group)
    return process.pid


def kill_group(pid, sig=signal.SIGKILL):
    """Ends a process group started here; one that is gone is no fault."""
    try:
        os.killpg(pid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A child that ended but was not waited for is no longer alive.
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
        return stat.rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def end_group(pid, what, timeout=10):
    """SIGTERM to a group started here, then SIGKILL once the wait is over."""
    kill_group(pid, signal.SIGTERM)
    try:
        wait_until(f"{what} to end", lambda: not alive(pid), timeout)
    except Timeout:
        kill_group(pid)


class SystemCase(unittest.TestCase):
    """A class of system checks. Its attributes say how CTest runs its
    cases: `kinds` the builds that have them ("linux", "x86_64", "i686"),
    `requires` the fixtures they need, `locks` what they share with other
    cases (never run side by side), `labels` the finer labels beside the
    stage's, `timeout` each case's bound in seconds, and `chained` that the
    cases run in the order they are written, each after the one before.
    `cost`, its cases' time in seconds where it is long: CTest starts them
    early, beside the others, until it has timed them itself."""

    kinds = ()
    requires = ()
    locks = ()
    labels = ()
    timeout = 300
    cost = 0
    chained = False
    stage = None  # the stage label; by default the build's

    @classmethod
    def config(cls):
        return config()


def only(*kinds):
    """Marks a case as belonging only to the builds of these kinds."""

    def mark(method):
        method.kinds = kinds
        return method

    return mark
