#!/usr/bin/env python3
"""Prints the records of a vexmark compact binary table (the file written with -b).

Each 8-byte record becomes one JSON line, or one row of an aligned table with
--table. A level stands for the multiplier level / 15; 15 also stands for any
weakness and for a resist the creature does not have. The class id is only
its low 24 bits and the creature type only its low 8 bits, as stored.
"""

import argparse
import json
import os
import struct
import sys

RECORD_SIZE = 8

# The record's own nibble order, from bit 24 upward; not the order of the
# world database's property types, where slash comes first.
RESIST_FIELDS = ("pierce", "bludgeon", "slash", "acid", "cold", "fire", "electric", "nether")


def decode_record(record: bytes) -> dict:
    """Splits one 8-byte record into class id, creature type and the eight levels."""
    (word,) = struct.unpack("<Q", record)
    levels = {name: (word >> (24 + 4 * i)) & 0xF for i, name in enumerate(RESIST_FIELDS)}
    return {"class_id": word & 0xFFFFFF, "creature_type": word >> 56, "levels": levels}


def decode_table(data: bytes) -> list:
    """Decodes a whole table; refuses data that is not a whole number of records."""
    if len(data) % RECORD_SIZE:
        raise ValueError(
            f"{len(data)} bytes is not a whole number of {RECORD_SIZE}-byte records "
            f"({len(data) % RECORD_SIZE} bytes left over)"
        )
    return [decode_record(data[i : i + RECORD_SIZE]) for i in range(0, len(data), RECORD_SIZE)]


def as_multipliers(record: dict) -> dict:
    """The record with each level replaced by the multiplier it stands for."""
    multipliers = {name: round(level / 15, 4) for name, level in record["levels"].items()}
    return {"class_id": record["class_id"], "creature_type": record["creature_type"], "multipliers": multipliers}


def print_table(records: list, values: str, out) -> None:
    """Writes one right-aligned row per record, its `values` member spread over the resist columns."""
    header = ("class_id", "type") + RESIST_FIELDS
    rows = [header] + [
        (str(r["class_id"]), str(r["creature_type"])) + tuple(str(r[values][name]) for name in RESIST_FIELDS)
        for r in records
    ]
    widths = [max(len(row[i]) for row in rows) for i in range(len(header))]
    for row in rows:
        out.write("  ".join(cell.rjust(width) for cell, width in zip(row, widths)) + "\n")


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Print the records of a vexmark binary table.")
    parser.add_argument("file", help="the binary table, or - for standard input")
    parser.add_argument("--table", action="store_true", help="print an aligned table instead of JSON lines")
    parser.add_argument("--multipliers", action="store_true", help="show level / 15 instead of the levels")
    args = parser.parse_args(argv)

    try:
        if args.file == "-":
            data = sys.stdin.buffer.read()
        else:
            with open(args.file, "rb") as f:
                data = f.read()
        records = decode_table(data)
    except (OSError, ValueError) as error:
        print(f"decode-binary: {args.file}: {error}", file=sys.stderr)
        return 1

    values = "levels"
    if args.multipliers:
        records = [as_multipliers(r) for r in records]
        values = "multipliers"
    try:
        if args.table:
            print_table(records, values, sys.stdout)
        else:
            for record in records:
                sys.stdout.write(json.dumps(record) + "\n")
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader (head, less) has seen enough; that is no error of ours.
        # Point stdout at /dev/null so that the flush at exit does not fail again.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    return 0


if __name__ == "__main__":
    sys.exit(main())
