"""Hand-made dumps of the fixture world, one function per statement shape.

Each function returns the statements that fill the world's tables (and, for
the repeated-key shapes, change some of its rows again); `dump` puts the
schema in front. None of them turns foreign key checks off, so a `weenie` row
that REPLACE or DELETE removes takes its properties with it, as the schema's
cascade says.
"""

from fixture_world import FLOATS, INT64S, INTS, SCHEMA, WEENIES, Rows, columns

FLOAT, INT, INT64 = "weenie_properties_float", "weenie_properties_int", "weenie_properties_int64"
ROW_PER_LINE = ",\n"
# The patch scripts' layout: a comment after each row, the next one's comma leading its line.
PATCH_ROWS = " /* a property */\n     , "


def dump(statements):
    return "SET NAMES utf8mb4;\n" + SCHEMA + statements


def joined(rows, separator=","):
    return separator.join(rows)


def broken_before_values():
    world = Rows().world()
    return (
        f"INSERT INTO `weenie`\n VALUES {joined(world['weenie'])};\n"
        f"INSERT INTO `{FLOAT}`\nVALUES\n{joined(world[FLOAT], ROW_PER_LINE)};\n"
        f"INSERT INTO\n`{INT}`\n  VALUES\n{joined(world[INT], ROW_PER_LINE)}\n;\n"
        f"INSERT INTO `{INT64}`\n VALUES {joined(world[INT64])};\n"
    )


def column_list_on_its_own_line():
    world = Rows().world(with_id=False)
    return "".join(
        f"INSERT INTO `{table}`\n{columns(table)}\nVALUES\n{joined(rows, ROW_PER_LINE)};\n"
        for table, rows in world.items()
    )


def schema_qualified(schema_quote, table_quote):
    def statements():
        world = Rows().world()
        return "".join(
            f"INSERT INTO {schema_quote}ace_world{schema_quote}.{table_quote}{table}{table_quote} "
            f"VALUES {joined(rows)};\n"
            for table, rows in world.items()
        )

    return statements


def bare_names():
    world = Rows().world(with_id=False)
    return "".join(
        f"INSERT INTO {table} {columns(table, quote='')} VALUES {joined(rows)};\n" for table, rows in world.items()
    )


def insert_ignore_with_repeated_keys():
    rows = Rows()
    world = rows.world()
    # Each repeated key keeps the row already held: 7 stays a creature with
    # its slash 0.5 and creature type 3, 1 stays a statue; 50 and 8's electric
    # are new.
    again_weenies = [(7, "drudgeimpostor", 1), (1, "statuecreature", 10), (50, "latecomer", 10)]
    again_floats = [(7, 64, "0.1"), (50, 64, "0.6"), (8, 70, "0.2"), (1, 65, "0.3")]
    again_ints = [(7, 2, 55), (50, 2, 6)]
    return "".join(
        [
            *(f"INSERT IGNORE INTO `{table}` VALUES {joined(r)};\n" for table, r in world.items()),
            f"INSERT IGNORE INTO `weenie` VALUES {joined(rows.weenie(again_weenies))};\n",
            f"INSERT IGNORE INTO `{FLOAT}` VALUES {joined(rows.properties(FLOAT, again_floats))};\n",
            f"INSERT IGNORE INTO `{INT}` VALUES {joined(rows.properties(INT, again_ints))};\n",
        ]
    )


def replace_with_repeated_keys():
    rows = Rows()
    world = rows.world()
    # A replaced weenie row takes its properties with it: 7 keeps only the
    # slash given after it, 8 is no creature any more, 1 becomes one with the
    # pierce given after it. A replaced property row changes one value (12).
    again_weenies = [(7, "drudgesneak", 10), (8, "olthoi'soldier", 1), (1, "humanmalestatue", 10)]
    again_floats = [(7, 64, "0.2"), (1, 65, "0.4"), (12, 64, "0.6")]
    again_ints = [(12, 2, 6)]
    return "".join(
        [
            *(f"REPLACE INTO `{table}` VALUES {joined(r)};\n" for table, r in world.items()),
            f"REPLACE INTO `weenie` VALUES {joined(rows.weenie(again_weenies, stamp='2021-11-01 00:00:00'))};\n",
            f"REPLACE INTO `{FLOAT}` VALUES {joined(rows.properties(FLOAT, again_floats))};\n",
            f"REPLACE INTO `{INT}` VALUES {joined(rows.properties(INT, again_ints))};\n",
        ]
    )


def comments_between_tokens():
    world = Rows().world()
    return (
        f"INSERT /* one */ INTO -- two\n`weenie` # three\n/* four\n   five */ VALUES {joined(world['weenie'])};\n"
        f"INSERT/**/INTO/**/`{FLOAT}`/**/VALUES{joined(world[FLOAT])};\n"
        f"INSERT -- the ints\nINTO `{INT}`\n# by position\nVALUES\n{joined(world[INT], ROW_PER_LINE)};\n"
        f"INSERT INTO `{INT64}` /* {INT} */ VALUES {joined(world[INT64])};\n"
    )


def mixed_letter_case():
    rows = Rows()
    return (
        f"iNsErT iNtO `WEENIE` VaLuEs {joined(rows.weenie(doubled=True))};\n"
        f"Insert Into Weenie_Properties_Float (OBJECT_ID, Type, VALUE) values "
        f"{joined(rows.properties(FLOAT, FLOATS, with_id=False))};\n"
        f"insert into ACE_WORLD.`Weenie_Properties_INT` VALUE {joined(rows.properties(INT, INTS))};\n"
        f"INSERT INTO `{INT64}` VALUES {joined(rows.properties(INT64, INT64S))};\n"
    )


def value_for_values():
    world = Rows().world()
    return "".join(f"INSERT INTO `{table}` VALUE {joined(rows)};\n" for table, rows in world.items())


def priorities_and_no_into():
    world = Rows().world()
    return (
        f"INSERT LOW_PRIORITY INTO `weenie` VALUES {joined(world['weenie'])};\n"
        f"INSERT HIGH_PRIORITY `{FLOAT}` VALUES {joined(world[FLOAT])};\n"
        f"INSERT DELAYED IGNORE INTO `{INT}` VALUES {joined(world[INT])};\n"
        f"REPLACE LOW_PRIORITY `{INT64}` VALUES {joined(world[INT64])};\n"
    )


def statements_starting_mid_line():
    world = Rows().world()
    return (
        f"SET @first = 1; INSERT INTO `weenie` VALUES {joined(world['weenie'])}; "
        f"INSERT INTO `{FLOAT}` VALUES\n{joined(world[FLOAT], ROW_PER_LINE)};"
        f" INSERT INTO `{INT}`\tVALUES\t{joined(world[INT])};\n"
        f"INSERT INTO `{INT64}` VALUES {joined(world[INT64])};\n"
    )


def patch_script(weenie, floats, ints):
    """One object's patch script as the release writes it: DELETE, then rows by column name over lines."""
    rows = Rows()
    script = f"DELETE FROM `weenie` WHERE `class_Id` = {weenie[0]};\n\n"
    script += f"INSERT INTO `weenie` {columns('weenie')}\nVALUES {rows.weenie([weenie])[0]} /* the weenie */;\n"
    for table, properties in ((FLOAT, floats), (INT, ints)):
        if properties:
            listed = rows.properties(table, properties, with_id=False)
            script += f"\nINSERT INTO `{table}` {columns(table)}\nVALUES {joined(listed, PATCH_ROWS)};\n"
    return script + "\n"


def patch_scripts():
    scripts = [
        patch_script(weenie, [r for r in FLOATS if r[0] == weenie[0]], [r for r in INTS if r[0] == weenie[0]])
        for weenie in WEENIES
    ]
    # A later script for 8 replaces it whole: only its new resists stay.
    scripts.append(patch_script((8, "olthoi'soldier", 10), [(8, 64, "0.65"), (8, 166, "1.5")], []))
    listed = Rows().properties(INT64, INT64S, with_id=False)
    scripts.append(f"INSERT INTO `{INT64}` {columns(INT64)} VALUES {joined(listed)};\n")
    return "".join(scripts)


def crlf_line_ends():
    return broken_before_values().replace("\n", "\r\n")
