"""The Debian package: built by cpack from this build tree into a scratch
directory, its control fields and contents checked with dpkg-deb, and the
program run from a throw-away root it is unpacked into. A cross build's
package is for its own architecture (--arch) and its program runs under the
emulator (--emulator, a command line); either way it must write the same
tables as the reference outputs made on x86-64.

Run as: package_test.py --cpack CPACK --build BUILD_DIR --source REPO
        [--arch ARCH] [--emulator COMMAND] [unittest options]
"""

import argparse
import gzip
import shlex
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ARGS = None

EXPECTED_FILES = {
    "./usr/bin/vexmark",
    "./usr/share/man/man1/vexmark.1.gz",
    "./usr/share/bash-completion/completions/vexmark",
    "./usr/share/doc/vexmark/README.md",
    "./usr/share/doc/vexmark/formats.md",
    "./usr/share/doc/vexmark/dump-forms.md",
    "./usr/share/doc/vexmark/LICENSE",
    "./usr/share/doc/vexmark/copyright",
    "./usr/share/doc/vexmark/CHANGELOG.md",
    "./usr/share/doc/vexmark/examples/decode-binary.py",
}


def run(command, **kwargs):
    kwargs.setdefault("text", True)
    return subprocess.run(command, capture_output=True, timeout=120, **kwargs)


def package_architecture():
    return ARGS.arch or run(["dpkg", "--print-architecture"]).stdout.strip()


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        scratch = Path(cls.scratch.name)
        config = Path(ARGS.build, "CPackConfig.cmake")
        result = run([ARGS.cpack, "-G", "DEB", "--config", str(config), "-B", str(scratch / "out")])
        if result.returncode != 0:
            raise AssertionError(f"cpack failed:\n{result.stdout}{result.stderr}")
        debs = sorted((scratch / "out").glob("vexmark_*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"cpack made {debs}:\n{result.stdout}")
        cls.deb = debs[0]
        cls.root = scratch / "root"
        result = run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)])
        if result.returncode != 0:
            raise AssertionError(result.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def field(self, name):
        result = run(["dpkg-deb", "-f", str(self.deb), name])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.strip()

    def program(self):
        """The command that runs the unpacked vexmark on this machine."""
        return [*shlex.split(ARGS.emulator), str(self.root / "usr" / "bin" / "vexmark")]

    def test_file_name_and_control_fields(self):
        arch = package_architecture()
        self.assertEqual(self.deb.name, f"vexmark_0.1.0_{arch}.deb")
        for name, value in [
            ("Package", "vexmark"),
            ("Version", "0.1.0"),
            ("Architecture", arch),
            ("Section", "utils"),
            ("Maintainer", "vexmark developers"),
        ]:
            with self.subTest(field=name):
                self.assertEqual(self.field(name), value)
        self.assertTrue(self.field("Description").startswith("creature resistance tables"))

    def test_depends_lists_the_linked_libraries(self):
        # dpkg-shlibdeps writes versioned entries; a hand-written list would
        # hardly name libc6 with its symbol version.
        depends = {entry.split()[0]: entry for entry in self.field("Depends").split(", ")}
        for package in ("libc6", "libstdc++6", "libcurl4", "libarchive13", "libisal2"):
            with self.subTest(package=package):
                self.assertIn(package, depends)
        self.assertRegex(depends["libc6"], r"^libc6 \(>= [\d.]+\)$")

    def test_depends_can_be_met_on_the_package_architecture(self):
        # Libraries looked up for the wrong architecture would still give
        # package names; apt must be able to meet them all for this one.
        result = run(["apt-get", "satisfy", "--simulate", "-a", package_architecture(), self.field("Depends")])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_contents(self):
        result = run(["dpkg-deb", "-c", str(self.deb)])
        self.assertEqual(result.returncode, 0, result.stderr)
        entries = [line.split() for line in result.stdout.splitlines()]
        files = {entry[-1]: entry[0] for entry in entries if not entry[0].startswith("d")}
        self.assertEqual(set(files), EXPECTED_FILES)
        self.assertEqual(files["./usr/bin/vexmark"], "-rwxr-xr-x")
        for path, mode in files.items():
            if path != "./usr/bin/vexmark":
                with self.subTest(path=path):
                    self.assertEqual(mode, "-rw-r--r--")

    def test_unpacked_program_runs(self):
        result = run([*self.program(), "--version"])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "tarnwick-tools 0.1.0\n", ""))
        result = run([*self.program(), "--help"])
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith("Usage: vexmark [OPTIONS]\n"))

    def test_unpacked_program_writes_the_reference_tables(self):
        # The references were written by the x86-64 build; a build for any
        # other architecture must give the same bytes.
        source = Path(ARGS.source)
        cases = [
            ("sample world", source / "examples" / "sample-world.zip",
             source / "tests/packaging/data/sample-world.json", source / "tests/packaging/data/sample-world.bin"),
            ("small dump", source / "tests/output/data/small_dump.sql",
             source / "tests/output/data/small_dump.json", source / "tests/output/data/small_dump.bin"),
            ("base fixture", source / "tests/archive/data/dump.sql",
             source / "tests/packaging/data/base-fixture.json", source / "tests/packaging/data/base-fixture.bin"),
        ]
        for name, world, json_table, binary_table in cases:
            with self.subTest(world=name), tempfile.TemporaryDirectory() as cwd:
                result = run([*self.program(), "-i", str(world), "-o", "out.json", "-b", "out.bin"], cwd=cwd, text=False)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(Path(cwd, "out.json").read_bytes(), json_table.read_bytes())
                self.assertEqual(Path(cwd, "out.bin").read_bytes(), binary_table.read_bytes())

    def test_packaged_files_are_the_sources(self):
        source = Path(ARGS.source)
        page = self.root / "usr" / "share" / "man" / "man1" / "vexmark.1.gz"
        pairs = [
            (gzip.decompress(page.read_bytes()), source / "docs" / "vexmark.1"),
            ((self.root / "usr/share/bash-completion/completions/vexmark").read_bytes(), source / "completion" / "vexmark.bash"),
            ((self.root / "usr/share/doc/vexmark/copyright").read_bytes(), source / "LICENSE"),
        ]
        for packaged, original in pairs:
            with self.subTest(file=original.name):
                self.assertEqual(packaged, original.read_bytes())
        # No file name or time stamp in the gzip header: the same page packs to the same bytes.
        header = page.read_bytes()[:10]
        self.assertEqual(header[3] & 0x08, 0)
        self.assertEqual(header[4:8], b"\0\0\0\0")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--arch", default="")
    parser.add_argument("--emulator", default="")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
