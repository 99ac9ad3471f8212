#!/usr/bin/env python3
"""Writes a synthetic world-database dump in the layout of a mysqldump.

Usage: make-dump.py SIZE_MB OUTPUT [--seed N]

The dump has the header, table definitions, LOCK/ALTER lines and extended
INSERT lines of about 1 MB of a real mysqldump, for the three tables the
scanner reads and for the bulkier tables around them, in the same order and
about the same shares of the file. Creatures (weenie type 10) carry resist
rows (float types 64-70, 166) and a creature type (int type 2) among many
other properties, so the scanner does the work of a real dump.
"""

import argparse
import random

LINE_BYTES = 1_000_000

HEADER = """-- MariaDB dump 10.19  Distrib 10.11.19-MariaDB, for debian-linux-gnu (x86_64)
--
-- Host: localhost    Database: ace_world
-- ------------------------------------------------------
-- Server version	10.11.19-MariaDB-0+deb12u1

/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;
/*!40101 SET NAMES utf8mb4 */;
/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;
/*!40103 SET TIME_ZONE='+00:00' */;
/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;
/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;

CREATE DATABASE /*!32312 IF NOT EXISTS*/ `ace_world` /*!40100 DEFAULT CHARACTER SET utf8mb3 COLLATE utf8mb3_general_ci */;

USE `ace_world`;
"""

FOOTER = """/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;
/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;
/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;

-- Dump completed on 2026-12-20  0:00:00
"""

SYLLABLES = ["dru", "dge", "mos", "swart", "olth", "oi", "lug", "ian", "bann", "erl", "ing", "tusk", "er",
             "gol", "em", "wisp", "shad", "ow", "mat", "ty", "sclav", "us", "reed", "shark", "grie", "vver"]
DATES = ["'2005-02-09 10:00:00'", "'2019-03-27 00:00:00'", "'2021-11-01 00:00:00'", "'2021-11-17 16:56:08'"]


def name(rng):
    text = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4)))
    if rng.random() < 0.01:
        text += "\\'s"  # an escaped quote, as mysqldump writes it
    return text


def value(rng):
    return rng.choice(["0", "1", "0.5", "0.75", "1.1", "1.3", "2", "0.25", "1e-05", "0.333333333333333"])


class World:
    def __init__(self, rng, weenies):
        self.rng = rng
        self.weenies = weenies
        self.types = [10 if rng.random() < 0.11 else rng.choice([1, 2, 3, 4, 6, 7, 11, 12, 35, 38]) for _ in range(weenies)]


def weenie_rows(world):
    rng = world.rng
    for wcid in range(1, world.weenies + 1):
        yield f"({wcid},'{name(rng)}',{world.types[wcid - 1]},{rng.choice(DATES)})"


def float_rows(world):
    rng = world.rng
    row = 0
    for wcid in range(1, world.weenies + 1):
        kinds = [1, 2, 3, 4, 5, 13, 14, 15, 16, 17, 29, 39]
        if world.types[wcid - 1] == 10:
            kinds += [64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 165, 166]
        for kind in kinds[: rng.randint(3, len(kinds))]:
            row += 1
            yield f"({row},{wcid},{kind},{value(rng)})"


def int_rows(world):
    rng = world.rng
    row = 0
    for wcid in range(1, world.weenies + 1):
        kinds = [1, 5, 16, 19, 25, 27, 93, 133]
        if world.types[wcid - 1] == 10:
            kinds = [2] + kinds + [68, 101, 146]
        for kind in kinds[: rng.randint(4, len(kinds))]:
            row += 1
            yield f"({row},{wcid},{kind},{rng.randint(0, 100000)})"


def landblock_rows(world):
    rng = world.rng
    guid = 1879048192
    while True:
        guid += 1
        yield (f"({guid},{rng.randint(1, 65535)},{rng.randint(1, world.weenies)},{rng.randint(0, 4294967295)},"
               f"{rng.uniform(0, 192):.4f},{rng.uniform(0, 192):.4f},{rng.uniform(0, 200):.4f},"
               f"{rng.uniform(-1, 1):.6f},0,0,{rng.uniform(-1, 1):.6f},{rng.randint(0, 1)},{rng.choice(DATES)})")


def link_rows(world):
    rng = world.rng
    row = 0
    while True:
        row += 1
        yield f"({row},{rng.randint(1879048192, 1889048192)},{rng.randint(1879048192, 1889048192)},{rng.choice(DATES)})"


def emote_action_rows(world):
    rng = world.rng
    row = 0
    while True:
        row += 1
        text = "'" + " ".join(name(rng) for _ in range(rng.randint(0, 6))) + "'" if rng.random() < 0.4 else "NULL"
        yield (f"({row},{rng.randint(1, 60000)},{rng.randint(0, 30)},{rng.randint(1, 120)},{rng.uniform(0, 2):.3f},"
               f"{rng.randint(0, 1)},{text}" + ",NULL" * 20 + ")")


def string_rows(world):
    rng = world.rng
    row = 0
    while True:
        row += 1
        yield f"({row},{rng.randint(1, world.weenies)},{rng.randint(1, 20)},'{name(rng)} (weenie_x), said: \"hi\"; -- /*')"


# Tables in the order a mysqldump writes them (by name), with their share of the file.
TABLES = [
    ("encounter", 0.07, link_rows),
    ("landblock_instance", 0.30, landblock_rows),
    ("landblock_instance_link", 0.13, link_rows),
    ("weenie", None, weenie_rows),
    ("weenie_properties_emote_action", 0.17, emote_action_rows),
    ("weenie_properties_float", None, float_rows),
    ("weenie_properties_int", None, int_rows),
    ("weenie_properties_string", 0.21, string_rows),
]


def write_table(out, table, rows, budget):
    out.write(f"\n--\n-- Dumping data for table `{table}`\n--\n\n")
    out.write(f"DROP TABLE IF EXISTS `{table}`;\nCREATE TABLE `{table}` (\n  `id` int(10) unsigned NOT NULL,\n"
              f"  PRIMARY KEY (`id`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3 COLLATE=utf8mb3_general_ci;\n\n")
    out.write(f"LOCK TABLES `{table}` WRITE;\n/*!40000 ALTER TABLE `{table}` DISABLE KEYS */;\n")
    written = 0
    line = []
    size = 0
    for row in rows:
        line.append(row)
        size += len(row) + 1
        if size >= LINE_BYTES:
            text = f"INSERT INTO `{table}` VALUES " + ",".join(line) + ";\n"
            out.write(text)
            written += len(text)
            line, size = [], 0
            if budget is not None and written >= budget:
                break
    if line:
        out.write(f"INSERT INTO `{table}` VALUES " + ",".join(line) + ";\n")
    out.write(f"/*!40000 ALTER TABLE `{table}` ENABLE KEYS */;\nUNLOCK TABLES;\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("size_mb", type=float)
    parser.add_argument("output")
    parser.add_argument("--seed", type=int, default=16)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    total = int(args.size_mb * 1_000_000)
    # The three tables take about a ninth of a real dump: 14,000 weenies per 50 MB.
    world = World(rng, max(100, int(total / 50_000_000 * 14_000)))
    with open(args.output, "w", encoding="utf-8", newline="\n") as out:
        out.write(HEADER)
        for table, share, rows in TABLES:
            write_table(out, table, rows(world), None if share is None else int(total * share))
        out.write(FOOTER)


if __name__ == "__main__":
    main()
