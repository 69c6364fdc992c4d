#!/usr/bin/env python3
"""Lists and runs the system checks of tests/system for CTest.

  run.py list KIND                      the CTest tests of a build's kind
  run.py --build BUILD case MODULE.CLASS.METHOD
  run.py --build BUILD fixture NAME setup|cleanup
  run.py --build BUILD suite PROGRAM.exe CASE...
        runs a Windows GoogleTest program once in the build's prefix (the
        fixture "prefix"), its CR LF line ends made LF,
        keeping its report and output; fails when the report is missing or
        holds a case that is not among CASE (SUITE.NAME)
  run.py --build BUILD suite-case PROGRAM CASE
        one case of that run: its output, and its result as the exit
        status (77: skipped)

Each test runs with a home of its own in the build folder."""

import argparse
import inspect
import json
import os
import sys
import unittest
from pathlib import Path

# No byte code is left in the source folder.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

MODULES = ("windows_cases", "window_cases", "setup_cases", "linux_cases")
STAGES = {"linux": "linux", "x86_64": "windows64", "i686": "windows32"}


def modules():
    import importlib

    return [importlib.import_module(name) for name in MODULES]


def stage_of(thing, kind):
    stage = getattr(thing, "stage", None) or {}
    return stage.get(kind, STAGES[kind])


def cases(kind):
    """The cases of a kind, in the order they are written: (name, labels,
    requires, locks, timeout, cost, chained, after, test id)."""
    import harness

    found = []
    for module in modules():
        for _, cls in inspect.getmembers(module, inspect.isclass):
            if not issubclass(cls, harness.SystemCase) or cls.__module__ != module.__name__:
                continue
            if kind not in cls.kinds:
                continue
            stage = stage_of(cls, kind)
            previous = None
            methods = [(name, f) for klass in reversed(cls.__mro__)
                       for name, f in vars(klass).items() if name.startswith("test_")]
            for name, method in dict(methods).items():
                if kind not in getattr(method, "kinds", cls.kinds):
                    continue
                test = f"{stage}.{cls.__name__}.{name.removeprefix('test_')}"
                after = [f"{stage}.{a}" for a in getattr(cls, "after", ())]
                if cls.chained and previous:
                    after.append(previous)
                found.append(dict(
                    name=test, labels=[stage, *cls.labels],
                    requires=needs([*cls.requires, *getattr(method, "requires", ())]),
                    locks=[*cls.locks, *getattr(method, "locks", ())], timeout=cls.timeout,
                    cost=cls.cost, depends=after, args=["case", f"{module.__name__}.{cls.__name__}.{name}"]))
                previous = test
    return found


def needs(required):
    """The fixtures named and those they need in turn: CTest orders a
    fixture's cleanup only after the tests that name it."""
    import fixtures

    found = []
    for name in required:
        for more in needs(fixtures.FIXTURES[name].requires) + [name]:
            if more not in found:
                found.append(more)
    return found


def fixture_tests(kind):
    import fixtures

    modules()  # the fixtures the case modules define
    found = []
    for fixture in fixtures.FIXTURES.values():
        if kind not in fixture.kinds:
            continue
        stage = stage_of(fixture, kind)
        base = f"{stage}.fixture.{fixture.name}"
        found.append(dict(name=base, labels=[stage, "fixture"], setup=fixture.name,
                          requires=needs(fixture.requires), locks=list(fixture.locks),
                          timeout=fixture.timeout, cost=fixture.cost,
                          depends=[f"{stage}.{a}" for a in fixture.after],
                          args=["fixture", fixture.name, "setup"]))
        found.append(dict(name=f"{base}.end", labels=[stage, "fixture"], cleanup=fixture.name,
                          requires=needs(fixture.requires), locks=list(fixture.locks),
                          timeout=fixture.timeout, cost=0,
                          depends=[], args=["fixture", fixture.name, "cleanup"]))
    return found


def listing(kind):
    lines = []
    for test in fixture_tests(kind) + cases(kind):
        fields = [test["name"], ",".join(test["labels"]), test.get("setup", "-"),
                  test.get("cleanup", "-"), ",".join(test["requires"]) or "-",
                  ",".join(test["depends"]) or "-", ",".join(test["locks"]) or "-",
                  str(test["timeout"]), str(test["cost"]), *test["args"]]
        line = "\t".join(fields)
        assert ";" not in line, line
        lines.append(line)
    return "\n".join(lines)


def own_home(build):
    home = Path(build) / "system" / "home"
    (home / ".config").mkdir(parents=True, exist_ok=True)
    (home / "runtime").mkdir(mode=0o700, exist_ok=True)
    os.environ.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                      XDG_RUNTIME_DIR=str(home / "runtime"))


def run_case(test_id):
    suite = unittest.defaultTestLoader.loadTestsFromName(test_id)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    return 0 if result.wasSuccessful() and result.testsRun == 1 else 1


def run_fixture(name, step):
    import fixtures

    modules()  # the fixtures the case modules define
    fixture = fixtures.FIXTURES[name]
    try:
        (fixture.setup if step == "setup" else fixture.cleanup)()
    except AssertionError as failure:
        print(f"{name} ({step}): {failure}", flush=True)
        return 1
    return 0


def suite_files(name):
    import harness

    state = harness.config().state
    return state / f"suite-{name}.json", state / f"suite-{name}.out"


def reported_cases(report):
    return {f"{suite['name']}.{case['name']}": case
            for suite in report.get("testsuites", []) for case in suite.get("testsuite", [])}


def run_suite(program, cases):
    """The whole suite in one start of Wine; its report and output kept for
    its cases. Every case of the program must be registered, or its result
    would be judged by no one."""
    import harness
    import wine as winelib

    report, output = suite_files(Path(program).stem)
    report.unlink(missing_ok=True)
    output.unlink(missing_ok=True)
    w = winelib.Wine.of_build(harness.load_state("prefix")["prefix"])
    to = f"json:Z:{report}".replace("/", "\\")
    # Under emulation a Wine program now and then hangs or dies at start;
    # a run that ends without its report is made once more, and says so.
    for attempt in (1, 2):
        try:
            result = harness.run(w.command(program, f"--gtest_output={to}"), f"wine {program}",
                                 w.bound(120), env=w.env(), check=False, text=False)
        except harness.Timeout as timeout:
            print(f"{timeout} (run {attempt} of 2)", flush=True)
            if attempt == 2:
                return 1
            continue
        text = (result.stdout + result.stderr).replace(b"\r\n", b"\n").decode(errors="replace")
        output.write_text(text)
        print(text, end="")
        if report.exists():
            break
        print(f"{program} ended with status {result.returncode} and wrote no report "
              f"(run {attempt} of 2)")
        if attempt == 2:
            return 1
    found = reported_cases(json.loads(report.read_text()))
    unregistered = sorted(set(found) - set(cases))
    if unregistered:
        print(f"cases that no CTest case judges: {', '.join(unregistered)} "
              "(tests/CMakeLists.txt finds a suite's cases in its sources as TEST or TEST_F)")
        return 1
    missing = sorted(set(cases) - set(found))
    if missing:
        print(f"cases registered but not in the report (they fail): {', '.join(missing)}")
    print(f"{len(found)} cases run, status {result.returncode}")
    return 0


def suite_case(name, case):
    report, output = suite_files(name)
    if not report.exists():
        print(f"no report of {name}: its suite's run (the fixture) failed or did not run")
        return 1
    found = reported_cases(json.loads(report.read_text())).get(case)
    if found is None:
        print(f"{name}'s report has no case {case}")
        return 1
    # Its part of the suite's output, from its start to its result.
    lines = output.read_text().splitlines()
    start = next((i for i, line in enumerate(lines) if line == f"[ RUN      ] {case}"), None)
    if start is not None:
        end = next((i for i in range(start, len(lines))
                    if lines[i].startswith("[  ") and lines[i].split("] ", 1)[-1].startswith(
                        f"{case} (")), len(lines) - 1)
        print("\n".join(lines[start:end + 1]))
    if found.get("result") == "SKIPPED":
        return 77
    failures = found.get("failures", [])
    for failure in failures:
        print(failure.get("failure", ""))
    passed = found.get("status") == "RUN" and found.get("result") == "COMPLETED" and not failures
    return 0 if passed else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build")
    parser.add_argument("command")
    parser.add_argument("rest", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    if options.command == "list":
        print(listing(options.rest[0]))
        return 0
    import harness

    harness.hide_serial_ports()
    os.environ["KWV_BUILD"] = options.build
    own_home(options.build)
    if options.command == "case":
        return run_case(options.rest[0])
    if options.command == "fixture":
        return run_fixture(*options.rest)
    if options.command == "suite":
        return run_suite(options.rest[0], options.rest[1:])
    if options.command == "suite-case":
        return suite_case(*options.rest)
    parser.error(f"no command {options.command}")


if __name__ == "__main__":
    sys.exit(main())
