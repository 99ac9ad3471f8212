"""What the set-up scripts install and build: scripts/run asks apt only for the
run set of scripts/install-deps, which holds no package of the test set, and
builds without the tests; the test builds name their tests, and a build with
tests fails to configure without GoogleTest.

The scripts run from a copy of scripts/ in a scratch directory, with apt-get,
dpkg, dpkg-query, sudo and cmake replaced on PATH by a stand-in that records
its arguments and reports no package installed; so they install and build
nothing, whoever runs the test. Only the configure checks run the real cmake,
on the source tree, into scratch directories.

Run as: setup_test.py --source REPO --cmake CMAKE [unittest options]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

ARGS = None

# One program under each name. It appends [name, arguments...] to $SETUP_LOG
# and answers as a machine with nothing installed: dpkg knows its own
# architecture and no foreign one, dpkg-query finds no package, sudo runs its
# command, and `cmake --build DIR` leaves a program at DIR/src/bin/vexmark/vexmark
# that records its own arguments under the name vexmark.
STAND_IN = textwrap.dedent(
    """\
    #!/usr/bin/env python3
    import json, os, sys
    from pathlib import Path
    name = Path(sys.argv[0]).name
    with open(os.environ["SETUP_LOG"], "a") as log:
        log.write(json.dumps([name, *sys.argv[1:]]) + "\\n")
    if name == "dpkg-query":
        sys.exit(1)
    if name == "dpkg" and sys.argv[1:] == ["--print-architecture"]:
        print("amd64")
    if name == "sudo":
        os.execvp(sys.argv[1], sys.argv[1:])
    if name == "cmake" and sys.argv[1:2] == ["--build"]:
        program = Path(sys.argv[2], "src", "bin", "vexmark", "vexmark")
        program.parent.mkdir(parents=True, exist_ok=True)
        program.write_text("#!/bin/sh\\n" + "exec " + json.dumps(str(Path(__file__).with_name("vexmark-stand-in"))) + ' "$@"\\n')
        program.chmod(0o755)
    """
)
STAND_IN_NAMES = ("apt-get", "dpkg", "dpkg-query", "sudo", "cmake", "vexmark-stand-in")


def print_set(name):
    result = subprocess.run(
        [str(Path(ARGS.source, "scripts", "install-deps")), "--print", name],
        capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return result.stdout.split()


class Scratch:
    """A copy of scripts/ with the stand-ins ahead on PATH."""

    def __init__(self, directory):
        self.repo = Path(directory, "repo")
        shutil.copytree(Path(ARGS.source, "scripts"), self.repo / "scripts")
        self.bin = Path(directory, "bin")
        self.bin.mkdir()
        for name in STAND_IN_NAMES:
            path = self.bin / name
            path.write_text(STAND_IN)
            path.chmod(0o755)
        self.log = Path(directory, "log")
        self.log.touch()

    def run(self, script, *arguments):
        env = dict(os.environ, SETUP_LOG=str(self.log), PATH=f"{self.bin}:{os.environ['PATH']}")
        result = subprocess.run([str(self.repo / "scripts" / script), *arguments],
                                capture_output=True, text=True, timeout=120, env=env, cwd=self.repo)
        calls = [json.loads(line) for line in self.log.read_text().splitlines()]
        self.log.write_text("")
        return result, calls


def installed_by(calls):
    """The packages of every `apt-get install` among the calls."""
    packages = []
    for call in calls:
        if call[0] == "apt-get" and "install" in call:
            packages += [word for word in call[call.index("install") + 1:] if not word.startswith("-")]
    return packages


def configured(calls):
    """The -D settings of every configuring cmake call, by its build directory."""
    builds = {}
    for call in calls:
        if call[0] == "cmake" and "-B" in call:
            builds[call[call.index("-B") + 1]] = {word[2:] for word in call if word.startswith("-D")}
    return builds


class PackageSetsTest(unittest.TestCase):
    def test_the_run_set_holds_no_package_of_the_test_set(self):
        run, test = print_set("run"), print_set("test")
        self.assertTrue(run and test, (run, test))
        self.assertEqual(sorted(set(run) & set(test)), [])

    def test_the_run_set_is_of_this_machine_alone(self):
        self.assertEqual([p for p in print_set("run") if ":" in p], [])

    def test_an_unknown_set_or_option_is_refused(self):
        for arguments in (["--print"], ["--print", "all"], ["--print", "run", "test"], ["--tests"], ["--run", "x"]):
            with self.subTest(arguments=arguments):
                result = subprocess.run([str(Path(ARGS.source, "scripts", "install-deps")), *arguments],
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn("usage: scripts/install-deps", result.stderr)
                self.assertEqual(result.stdout, "")


class RunScriptTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch_dir = tempfile.TemporaryDirectory()
        cls.scratch = Scratch(cls.scratch_dir.name)
        cls.result, cls.calls = cls.scratch.run("run", "-i", "examples/sample-world.zip", "-o", "-")

    @classmethod
    def tearDownClass(cls):
        cls.scratch_dir.cleanup()

    def test_succeeds_and_runs_the_program_it_built_with_its_arguments(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        self.assertEqual([call for call in self.calls if call[0] == "vexmark-stand-in"],
                         [["vexmark-stand-in", "-i", "examples/sample-world.zip", "-o", "-"]])

    def test_asks_apt_for_the_run_set_and_nothing_else(self):
        self.assertEqual(sorted(installed_by(self.calls)), sorted(print_set("run")))

    def test_adds_no_architecture_and_downloads_no_package_by_hand(self):
        self.assertEqual([call for call in self.calls if call[0] == "dpkg" and "--add-architecture" in call], [])
        self.assertEqual([call for call in self.calls if call[0] == "apt-get" and "download" in call], [])

    def test_builds_without_the_tests(self):
        builds = configured(self.calls)
        self.assertEqual(len(builds), 1, builds)
        self.assertIn("VEXMARK_TESTS=OFF", next(iter(builds.values())))


class TestBuildsTest(unittest.TestCase):
    def test_each_test_flavour_turns_its_tests_on(self):
        # Explicitly, so that a directory configured without them gets them back.
        for flavour in ("release", "asan", "arm64"):
            with self.subTest(flavour=flavour), tempfile.TemporaryDirectory() as directory:
                result, calls = Scratch(directory).run("build", flavour)
                self.assertEqual(result.returncode, 0, result.stderr)
                builds = configured(calls)
                self.assertEqual(len(builds), 1, builds)
                self.assertIn("VEXMARK_TESTS=ON", next(iter(builds.values())))

    def test_the_run_build_has_a_directory_no_test_flavour_uses(self):
        directories = {}
        with tempfile.TemporaryDirectory() as directory:
            scratch = Scratch(directory)
            for flavour in ("run", "release", "asan", "arm64"):
                result, calls = scratch.run("build", flavour)
                self.assertEqual(result.returncode, 0, result.stderr)
                directories[flavour] = next(iter(configured(calls)))
        self.assertNotIn(directories["run"], [directories[f] for f in ("release", "asan", "arm64")])


class ConfigureTest(unittest.TestCase):
    """The real configure of the source tree, with GoogleTest hidden from CMake."""

    def configure(self, tests):
        with tempfile.TemporaryDirectory() as build:
            return subprocess.run(
                [ARGS.cmake, "-S", ARGS.source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                 f"-DVEXMARK_TESTS={tests}", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"],
                capture_output=True, text=True, timeout=240)

    def test_without_tests_googletest_is_not_needed(self):
        result = self.configure("OFF")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_with_tests_a_missing_googletest_fails_the_configure(self):
        result = self.configure("ON")
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("GTest", result.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.source = str(Path(ARGS.source).resolve())
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
