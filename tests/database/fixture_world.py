"""The tests' own small world database: its schema, its rows, and its rows as SQL.

The schema keeps the columns, keys and cascades of the real world database's
three tables, plus a table that only shares a prefix of their names. The rows
hold creatures and other weenies, names with quotes, backslashes, statement
marks and non-ASCII letters, and float values written in every form of the
row grammar (the hand-made dumps keep these texts; mariadb-dump writes the
database's own form of each value).
"""

SCHEMA = """\
CREATE TABLE `weenie` (
  `class_Id` int(10) unsigned NOT NULL,
  `class_Name` varchar(100) NOT NULL,
  `type` int(5) NOT NULL DEFAULT 0,
  `last_Modified` datetime NOT NULL DEFAULT current_timestamp(),
  PRIMARY KEY (`class_Id`),
  UNIQUE KEY `className_UNIQUE` (`class_Name`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
CREATE TABLE `weenie_properties_float` (
  `id` int(10) unsigned NOT NULL AUTO_INCREMENT,
  `object_Id` int(10) unsigned NOT NULL,
  `type` smallint(5) unsigned NOT NULL,
  `value` double NOT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY `wcid_float_type_uidx` (`object_Id`,`type`),
  CONSTRAINT `wcid_float` FOREIGN KEY (`object_Id`) REFERENCES `weenie` (`class_Id`) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
CREATE TABLE `weenie_properties_int` (
  `id` int(10) unsigned NOT NULL AUTO_INCREMENT,
  `object_Id` int(10) unsigned NOT NULL,
  `type` smallint(5) unsigned NOT NULL,
  `value` int(10) NOT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY `wcid_int_type_uidx` (`object_Id`,`type`),
  CONSTRAINT `wcid_int` FOREIGN KEY (`object_Id`) REFERENCES `weenie` (`class_Id`) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
CREATE TABLE `weenie_properties_int64` (
  `id` int(10) unsigned NOT NULL AUTO_INCREMENT,
  `object_Id` int(10) unsigned NOT NULL,
  `type` smallint(5) unsigned NOT NULL,
  `value` bigint(10) NOT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY `wcid_int64_type_uidx` (`object_Id`,`type`),
  CONSTRAINT `wcid_int64` FOREIGN KEY (`object_Id`) REFERENCES `weenie` (`class_Id`) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
"""

STAMP = "2019-02-04 06:52:23"

# (class id, class name as the database holds it, weenie type)
WEENIES = [
    (1, "humanmalestatue", 1),
    (7, "drudgesneak", 10),
    (8, "olthoi'soldier", 10),
    (12, "back\\slash", 10),
    (15, "Größerdrache", 10),
    (19, 'the "great" mite', 10),
    (21, "ドラゴン", 10),
    (30, "shortsword", 6),
    (33, "neutralmite", 10),
    (34, "noresistmite", 10),
    (40, "drudge; -- /* not a comment", 10),
    (41, "typelessmite", 10),
    (4294967295, "lastmite", 10),
]

# (class id, property type, value as written)
FLOATS = [
    (7, 64, "0.5"),
    (7, 65, ".75"),
    (7, 66, "1"),
    (7, 67, "1.25"),
    (7, 68, "8e-1"),
    (7, 69, "+1.0"),
    (7, 70, "0.47"),
    (7, 166, "2.5E+1"),
    (7, 1, "5"),
    (8, 68, "0"),
    (8, 69, "0.1"),
    (12, 64, "-0.5"),
    (12, 67, "1e-3"),
    (15, 64, "0.3333333333333333"),
    (15, 65, "1.5e-7"),
    (15, 66, "1E16"),
    (19, 166, "0.999"),
    (21, 64, "1"),
    (21, 65, "1.0"),
    (33, 64, "1.0005"),
    (33, 65, "1.001"),
    (40, 70, "0.000001"),
    (41, 64, "0.9"),
    (4294967295, 64, "0.25"),
    (1, 64, "0.5"),
    (30, 65, "0.5"),
]

# (class id, property type, value)
INTS = [
    (7, 2, 3),
    (7, 1, 16),
    (8, 2, 7),
    (12, 2, 2147483647),
    (15, 2, 31),
    (19, 2, 13),
    (21, 2, 92),
    (33, 2, 5),
    (34, 2, 3),
    (40, 2, 1),
    (4294967295, 2, 255),
    (1, 2, 1),
    (30, 2, 1),
]

# Another table's rows, in the same shape as the int rows: a creature type of
# 99 or 44 in the table means they were read as creature types.
INT64S = [
    (7, 2, 99),
    (41, 2, 44),
    (7, 1, 123456789012),
]

COLUMNS = {
    "weenie": ("class_Id", "class_Name", "type", "last_Modified"),
    "weenie_properties_float": ("object_Id", "type", "value"),
    "weenie_properties_int": ("object_Id", "type", "value"),
    "weenie_properties_int64": ("object_Id", "type", "value"),
}


def quoted(text, doubled=False):
    """A single-quoted SQL text: backslash escapes, or a doubled quote for a quote."""
    text = text.replace("\\", "\\\\")
    return "'" + text.replace("'", "''" if doubled else "\\'") + "'"


class Rows:
    """Rows of the four tables as SQL tuples, with ids numbered on from the last one handed out."""

    def __init__(self):
        self.next_id = {table: 1 for table in COLUMNS}

    def weenie(self, weenies=WEENIES, doubled=False, stamp=STAMP):
        return [f"({cid},{quoted(name, doubled)},{kind},'{stamp}')" for cid, name, kind in weenies]

    def properties(self, table, rows, with_id=True):
        """Rows of a property table; `with_id` puts the id first, as a dump by position does."""
        out = []
        for cid, kind, value in rows:
            if with_id:
                out.append(f"({self.next_id[table]},{cid},{kind},{value})")
                self.next_id[table] += 1
            else:
                out.append(f"({cid},{kind},{value})")
        return out

    def world(self, with_id=True):
        """{table: rows} for the whole world."""
        return {
            "weenie": self.weenie(),
            "weenie_properties_float": self.properties("weenie_properties_float", FLOATS, with_id),
            "weenie_properties_int": self.properties("weenie_properties_int", INTS, with_id),
            "weenie_properties_int64": self.properties("weenie_properties_int64", INT64S, with_id),
        }


def columns(table, quote="`"):
    names = COLUMNS[table]
    return "(" + ", ".join(f"{quote}{name}{quote}" for name in names) + ")"


def creation_script():
    """SQL that fills an empty database with the schema and the world, by column name."""
    statements = [SCHEMA]
    for table, rows in Rows().world(with_id=False).items():
        statements.append(f"INSERT INTO `{table}` {columns(table)} VALUES {','.join(rows)};\n")
    return "".join(statements)
