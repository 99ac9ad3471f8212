"""vexmark's table against what MariaDB holds after loading the same dump.

One private MariaDB server for every case. The fixture world is created in it
once; each case makes a dump (with mariadb-dump and its options, or by hand in
one statement shape), loads it into a fresh database, asks the database for the
creatures with a resist that is not neutral, runs vexmark on the same file and
compares the two, creature for creature and value for value. A failing case
names each creature and value that differs.

Run as: against_mariadb_test.py --vexmark BINARY [unittest options]
"""

import argparse
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE), str(HERE.parent / "support")]

import handmade_dumps as handmade  # noqa: E402
from fixture_world import creation_script  # noqa: E402
from mariadb_world import PrivateServer, creatures_in_database, creatures_in_table, differences  # noqa: E402

ARGS = argparse.Namespace()

SOURCE = "fixture_world"
# The name the schema-qualified dumps write, so every case loads into it.
TARGET = "ace_world"


def mariadb_dump(*options):
    """A case: what mariadb-dump writes of the fixture world with these options."""
    return " ".join(["mariadb-dump", *options]), lambda server: server.dump(SOURCE, options)


def by_hand(name, statements):
    """A case: the schema, then what `statements()` writes."""
    return name, lambda server: handmade.dump(statements()).encode()


CASES = [
    mariadb_dump(),
    mariadb_dump("--complete-insert"),
    mariadb_dump("--skip-extended-insert"),
    mariadb_dump("--complete-insert", "--skip-extended-insert"),
    mariadb_dump("--compact"),
    mariadb_dump("--insert-ignore"),
    mariadb_dump("--replace"),
    mariadb_dump("--skip-quote-names"),
    mariadb_dump("--insert-ignore", "--complete-insert", "--skip-extended-insert"),
    mariadb_dump("--replace", "--skip-extended-insert"),
    mariadb_dump("--replace", "--skip-quote-names", "--complete-insert"),
    mariadb_dump("--skip-quote-names", "--insert-ignore", "--compact"),
    mariadb_dump("--skip-quote-names", "--complete-insert", "--skip-extended-insert"),
    by_hand("patch scripts", handmade.patch_scripts),
    by_hand("a statement broken before VALUES", handmade.broken_before_values),
    by_hand("a column list on a line of its own", handmade.column_list_on_its_own_line),
    by_hand("a statement broken before VALUES, CRLF line ends", handmade.crlf_line_ends),
    by_hand("`ace_world`.`weenie`", handmade.schema_qualified("`", "`")),
    by_hand("ace_world.weenie", handmade.schema_qualified("", "")),
    by_hand("`ace_world`.weenie", handmade.schema_qualified("`", "")),
    by_hand("bare names, columns listed", handmade.bare_names),
    by_hand("INSERT IGNORE with repeated keys", handmade.insert_ignore_with_repeated_keys),
    by_hand("REPLACE with repeated keys", handmade.replace_with_repeated_keys),
    by_hand("comments between tokens", handmade.comments_between_tokens),
    by_hand("mixed letter case", handmade.mixed_letter_case),
    by_hand("VALUE for VALUES", handmade.value_for_values),
    by_hand("LOW_PRIORITY, HIGH_PRIORITY, DELAYED, no INTO", handmade.priorities_and_no_into),
    by_hand("statements starting mid-line", handmade.statements_starting_mid_line),
]
# The cases whose dumps change some rows again; every other dump loads into
# the very world it was made from.
CHANGING_THE_WORLD = {"patch scripts", "INSERT IGNORE with repeated keys", "REPLACE with repeated keys"}


class AgainstMariaDBTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = Path(cls.enterClassContext(tempfile.TemporaryDirectory(prefix="vexmark-db-")))
        (cls.directory / "server").mkdir()
        options = [
            # Table names without regard to letter case, as on servers of
            # Windows and macOS: a dump may name `WEENIE`, and vexmark reads it
            # as `weenie`.
            "--lower-case-table-names=1",
            # InnoDB refuses INSERT DELAYED unless the server has no threads
            # for it; then DELAYED is a plain INSERT, as vexmark reads it.
            "--max-delayed-threads=0",
        ]
        cls.server = cls.enterClassContext(PrivateServer(cls.directory / "server", options))
        cls.server.sql(f"CREATE DATABASE {SOURCE} CHARACTER SET utf8mb4;")
        cls.server.sql(creation_script(), SOURCE)
        cls.world = creatures_in_database(cls.server, SOURCE)

    def differences_for(self, number, name, make_dump):
        """Loads the case's dump into a fresh database and runs vexmark on it; returns what differs."""
        directory = self.directory / f"case-{number}"
        directory.mkdir()
        dump = directory / "dump.sql"
        dump.write_bytes(make_dump(self.server))
        self.server.sql(f"DROP DATABASE IF EXISTS {TARGET}; CREATE DATABASE {TARGET} CHARACTER SET utf8mb4;")
        self.server.load(dump, TARGET)
        database = creatures_in_database(self.server, TARGET)
        if name not in CHANGING_THE_WORLD:
            self.assertEqual(database, self.world, f"{name}: the dump does not load into the fixture world")
        run = subprocess.run(
            [ARGS.vexmark, "-i", str(dump), "-o", "out.json"], cwd=directory, capture_output=True, timeout=120
        )
        stderr = run.stderr.decode(errors="replace")
        self.assertEqual(run.returncode, 0, f"{name}: vexmark failed:\n{stderr}")
        problems = differences(database, creatures_in_table(directory / "out.json"))
        warnings = [line for line in stderr.splitlines() if line.startswith("Warning:")]
        return problems + [f"vexmark said: {line}" for line in warnings] if problems else []

    def test_the_fixture_world_holds_creatures_of_each_kind(self):
        # The cases compare with what loading gives; this pins down that the
        # world they start from has the creatures worth comparing.
        self.assertEqual(sorted(self.world), [7, 8, 12, 15, 19, 40, 41, 4294967295])

    def test_each_dump_gives_the_table_of_the_database_it_loads_into(self):
        print(file=sys.stderr)
        for number, (name, make_dump) in enumerate(CASES):
            with self.subTest(dump=name):
                problems = self.differences_for(number, name, make_dump)
                print(f"{'DIFFERS' if problems else 'same   '}  {name}", file=sys.stderr)
                if problems:
                    self.fail(f"{name}: {len(problems)} differences\n  " + "\n  ".join(problems))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vexmark", required=True)
    parsed, rest = parser.parse_known_args()
    ARGS.vexmark = str(Path(parsed.vexmark).resolve())
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
