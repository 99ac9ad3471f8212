"""tools/decode-binary.py on fixed bytes and on the binary table vexmark writes.

Run as: decoder_test.py --vexmark BINARY --source REPO [unittest options]
"""

import json
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from harness import ARGS, main

FIELDS = ("pierce", "bludgeon", "slash", "acid", "cold", "fire", "electric", "nether")


def record(class_id, creature_type, *levels):
    return {"class_id": class_id, "creature_type": creature_type, "levels": dict(zip(FIELDS, levels))}


# The two records of the format's worked examples.
EXAMPLE_BYTES = bytes.fromhex("E90300FFF8FFFF07" "341200F9FC20871F")
EXAMPLE_RECORDS = [
    record(1001, 7, 15, 15, 8, 15, 15, 15, 15, 15),
    record(4660, 31, 9, 15, 12, 15, 0, 2, 7, 8),
]

# tests/packaging/data/creatures.sql, by ascending full class id: 16777221 is
# stored as 5 after 16777215, creature type 300 as 44 and 256 as 0.
FIXTURE_BYTES = bytes.fromhex(
    "2C0100FFFFFFF02C"  # 300: electric -0.5 -> 0, nether 2.0 -> 15
    "E90300FFF8FFFF07"  # 1001
    "341200F9FC20871F"  # 4660
    "FFFFFFFF0FFFFF01"  # 16777215: acid 0.0333 -> 0
    "050000FFFFF1FF00"  # 16777221: cold 0.034 -> 1
)
FIXTURE_RECORDS = [
    record(300, 44, 15, 15, 15, 15, 15, 15, 0, 15),
    EXAMPLE_RECORDS[0],
    EXAMPLE_RECORDS[1],
    record(16777215, 1, 15, 15, 15, 0, 15, 15, 15, 15),
    record(5, 0, 15, 15, 15, 15, 1, 15, 15, 15),
]
FIXTURE_CLASS_IDS = {"300", "1001", "4660", "16777215", "16777221"}


def decode(*arguments, stdin=b""):
    decoder = Path(ARGS.source) / "tools" / "decode-binary.py"
    return subprocess.run(
        [sys.executable, str(decoder), *arguments], input=stdin, capture_output=True, timeout=60
    )


def json_lines(text):
    return [json.loads(line) for line in text.splitlines()]


class DecoderTest(unittest.TestCase):
    def test_worked_examples_decode_to_their_fields(self):
        result = decode("-", stdin=EXAMPLE_BYTES)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json_lines(result.stdout), EXAMPLE_RECORDS)

    def test_whole_records_only(self):
        cases = [
            # (bytes, exit status, records, text on standard error)
            (b"", 0, [], ""),
            (EXAMPLE_BYTES[:8], 0, EXAMPLE_RECORDS[:1], ""),
            (EXAMPLE_BYTES[:13], 1, [], "5 bytes left over"),
            (EXAMPLE_BYTES[:7], 1, [], "7 bytes left over"),
        ]
        for data, status, records, error in cases:
            with self.subTest(size=len(data)):
                result = decode("-", stdin=data)
                self.assertEqual(result.returncode, status)
                self.assertEqual(json_lines(result.stdout), records)
                self.assertIn(error, result.stderr.decode())

    def test_table_and_multipliers(self):
        result = decode("--table", "-", stdin=EXAMPLE_BYTES)
        self.assertEqual(
            result.stdout.decode().splitlines(),
            [
                "class_id  type  pierce  bludgeon  slash  acid  cold  fire  electric  nether",
                "    1001     7      15        15      8    15    15    15        15      15",
                "    4660    31       9        15     12    15     0     2         7       8",
            ],
        )
        result = decode("--multipliers", "-", stdin=EXAMPLE_BYTES[8:])
        [line] = json_lines(result.stdout)
        self.assertEqual(line["multipliers"]["pierce"], 0.6)
        self.assertEqual(line["multipliers"]["nether"], 0.5333)
        self.assertEqual(line["multipliers"]["bludgeon"], 1.0)

    def test_missing_file_is_reported(self):
        result = decode("no-such-table.bin")
        self.assertEqual(result.returncode, 1)
        self.assertIn("no-such-table.bin", result.stderr.decode())
        self.assertEqual(result.stdout, b"")


def run_vexmark(*arguments, cwd):
    return subprocess.run([ARGS.vexmark, *arguments], cwd=cwd, capture_output=True, timeout=60)


def fixture(name):
    return str(Path(ARGS.source, "tests", "packaging", "data", name))


class VexmarkOutputTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.cwd = Path(scratch.name)

    def test_binary_file_decodes_to_the_fixture_records(self):
        result = run_vexmark("-i", fixture("creatures.sql"), "-o", "out.json", "-b", "out.bin", cwd=self.cwd)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Writing 5 creatures (filtered out 2 ", result.stderr)
        self.assertEqual((self.cwd / "out.bin").read_bytes().hex(), FIXTURE_BYTES.hex())
        decoded = decode(str(self.cwd / "out.bin"))
        self.assertEqual(decoded.returncode, 0, decoded.stderr)
        self.assertEqual(json_lines(decoded.stdout), FIXTURE_RECORDS)
        table = json.loads((self.cwd / "out.json").read_text(encoding="utf-8"))
        self.assertEqual(set(table), FIXTURE_CLASS_IDS)

    def test_binary_on_standard_output_decodes_the_same(self):
        result = run_vexmark("-i", fixture("creatures.sql"), "-o", "out.json", "-b", "-", cwd=self.cwd)
        self.assertEqual(result.returncode, 0, result.stderr)
        decoded = decode("-", stdin=result.stdout)
        self.assertEqual(json_lines(decoded.stdout), FIXTURE_RECORDS)

    def test_format_examples_are_what_vexmark_writes(self):
        formats = Path(ARGS.source, "docs", "formats.md").read_text(encoding="utf-8")
        indented, compact = re.findall(r"```json\n(.*?)\n```", formats, re.DOTALL)[:2]
        dump = re.search(r"^00000000  ((?:[0-9a-f]{2} +){16})", formats, re.MULTILINE).group(1)

        result = run_vexmark("-i", fixture("examples.sql"), "-b", "out.bin", cwd=self.cwd)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((self.cwd / "creature_resists.json").read_text(encoding="utf-8"), indented)
        self.assertEqual((self.cwd / "out.bin").read_bytes(), bytes.fromhex(dump))
        self.assertEqual(bytes.fromhex(dump), EXAMPLE_BYTES)

        result = run_vexmark("-i", fixture("examples.sql"), "-o", "-", cwd=self.cwd)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode(), compact)


if __name__ == "__main__":
    main()
