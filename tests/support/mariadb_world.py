"""A private MariaDB server for comparing vexmark's table with a database.

The server (Debian's mariadb-server) lives in a directory of its caller's:
its data, socket, logs and temporary files are there, it listens on no
network port and reads no option file, and it stops when its `with` block
ends, however that ends. The same server answers the creature query of
`creatures_in_database`, whose result `differences` holds against vexmark's
JSON table. Used by tests/database and scripts/check-against-mariadb.
"""

import ctypes
import json
import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

RESISTS = [
    ("slash", 64),
    ("pierce", 65),
    ("bludgeon", 66),
    ("fire", 67),
    ("cold", 68),
    ("acid", 69),
    ("electric", 70),
    ("nether", 166),
]
WEENIE_TYPE_CREATURE = 10
PROPERTY_INT_CREATURE_TYPE = 2

# A socket's path must fit sockaddr_un's 108 bytes, its final NUL included.
SOCKET_PATH_LIMIT = 107

_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Runs in the server's process before exec: if the test is killed (a CTest
    # timeout sends SIGKILL), the server is stopped too instead of living on.
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def find_tool(name):
    found = shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")
    if not found:
        raise RuntimeError(f"{name} is not installed (mariadb-server and mariadb-client: scripts/install-deps)")
    return found


class PrivateServer:
    """A MariaDB server of its own under `directory`, started on entry and shut down on exit.

    `server_options` are added to the server's command line (and to the
    bootstrap of its data directory), such as a larger buffer pool for a big load.
    """

    def __init__(self, directory, server_options=(), ready_timeout=60):
        self.directory = Path(directory)
        self.socket = self.directory / "mysqld.sock"
        if len(os.fsencode(self.socket)) > SOCKET_PATH_LIMIT:
            raise RuntimeError(f"socket path too long for a Unix socket: {self.socket}")
        self.server_options = list(server_options)
        self.ready_timeout = ready_timeout
        self.process = None
        self.mariadb = find_tool("mariadb")
        self.dumper = find_tool("mariadb-dump")
        self.admin = find_tool("mariadb-admin")

    def _common_options(self):
        options = [
            f"--datadir={self.directory / 'data'}",
            f"--tmpdir={self.directory}",
            "--innodb-log-file-size=8M",
            "--innodb-buffer-pool-size=64M",
            # The data is thrown away at the end: no fsync, and one tablespace
            # file instead of one per table, make creating and loading databases
            # several times faster.
            "--innodb-flush-method=nosync",
            "--innodb-file-per-table=0",
            # Grants by address, so that neither the set-up nor the server looks
            # up a host name: a fresh machine may not resolve even its own.
            "--skip-name-resolve",
            *self.server_options,
        ]
        # The server refuses to run as root unless told so; otherwise it runs as
        # whoever starts it.
        if os.geteuid() == 0:
            options.append("--user=root")
        return options

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self._stop()
            raise
        return self

    def __exit__(self, *exc):
        self._stop()

    def _start(self):
        install = subprocess.run(
            [
                find_tool("mariadb-install-db"),
                "--no-defaults",
                "--auth-root-authentication-method=normal",
                "--skip-test-db",
                # Without it the set-up refuses a machine whose own host name
                # does not resolve, though it needs none with the option below.
                "--force",
                *self._common_options(),
            ],
            capture_output=True,
            text=True,
            timeout=120,
        )
        if install.returncode != 0:
            raise RuntimeError(f"mariadb-install-db failed:\n{install.stdout}{install.stderr}")
        self.log = self.directory / "server.log"
        self.process = subprocess.Popen(
            [
                find_tool("mariadbd"),
                "--no-defaults",
                *self._common_options(),
                f"--socket={self.socket}",
                f"--pid-file={self.directory / 'mysqld.pid'}",
                f"--log-error={self.log}",
                "--skip-networking",
                "--skip-log-bin",
                "--innodb-flush-log-at-trx-commit=0",
            ],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent,
        )
        deadline = time.monotonic() + self.ready_timeout
        while not self._answers():
            if self.process.poll() is not None:
                raise RuntimeError(f"mariadbd ended with status {self.process.returncode}:\n{self._log_tail()}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"mariadbd did not answer within {self.ready_timeout} s:\n{self._log_tail()}")
            time.sleep(0.05)

    def _answers(self):
        ping = subprocess.run(
            [self.admin, "--no-defaults", f"--socket={self.socket}", "-u", "root", "ping"],
            capture_output=True,
            timeout=30,
        )
        return ping.returncode == 0

    def _log_tail(self):
        try:
            return "\n".join(self.log.read_text(errors="replace").splitlines()[-20:])
        except OSError:
            return "(no server log)"

    def _stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        try:
            subprocess.run(
                [self.admin, "--no-defaults", f"--socket={self.socket}", "-u", "root", "shutdown"],
                capture_output=True,
                timeout=60,
            )
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def client(self, *arguments):
        """The mariadb client's command line for this server, in UTF-8."""
        return [
            self.mariadb,
            "--no-defaults",
            f"--socket={self.socket}",
            "-u",
            "root",
            "--default-character-set=utf8mb4",
            *arguments,
        ]

    def sql(self, statements, database=None, stdin=None):
        """Runs SQL (text, or the open file `stdin`) and returns the client's output; fails on an error."""
        command = self.client("--batch", "--skip-column-names", *([database] if database else []))
        result = subprocess.run(
            command,
            input=None if stdin else statements.encode(),
            stdin=stdin,
            capture_output=True,
            timeout=600,
        )
        if result.returncode != 0:
            raise RuntimeError(f"mariadb failed: {result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode()

    def load(self, path, database=None):
        """Loads the SQL file at `path`, into `database` unless the file chooses its own."""
        with open(path, "rb") as dump:
            self.sql(None, database, stdin=dump)

    def dump(self, database, options=()):
        """What mariadb-dump writes for `database` with `options`, as bytes."""
        result = subprocess.run(
            [
                self.dumper,
                "--no-defaults",
                f"--socket={self.socket}",
                "-u",
                "root",
                "--default-character-set=utf8mb4",
                *options,
                database,
            ],
            capture_output=True,
            timeout=120,
        )
        if result.returncode != 0:
            raise RuntimeError(f"mariadb-dump {' '.join(options)} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout


def _is_neutral(value):
    # vexmark's finishing rule: a creature stays when some resist is not neutral.
    return abs(value - 1.0) <= 0.001


def creatures_in_database(server, database):
    """The creatures of `database` that vexmark's table should hold.

    {class id: (name, creature type, {resist: value})} for every weenie of type
    10 with a resist that is not neutral; the creature type is 0 when it has none.
    """
    resist_columns = "".join(
        f", (SELECT f.value FROM weenie_properties_float f WHERE f.object_Id = w.class_Id AND f.type = {number})"
        for _, number in RESISTS
    )
    query = (
        "SELECT w.class_Id, HEX(CONVERT(w.class_Name USING utf8mb4)), COALESCE((SELECT i.value FROM weenie_properties_int i"
        f" WHERE i.object_Id = w.class_Id AND i.type = {PROPERTY_INT_CREATURE_TYPE}), 0){resist_columns}"
        f" FROM weenie w WHERE w.type = {WEENIE_TYPE_CREATURE} ORDER BY w.class_Id;"
    )
    creatures = {}
    for line in server.sql(query, database).splitlines():
        fields = line.split("\t")
        # DOUBLE values come back in their shortest exact form, so float() gives
        # the very value the database holds.
        resists = {name: float(v) for (name, _), v in zip(RESISTS, fields[3:]) if v != "NULL"}
        if not all(_is_neutral(v) for v in resists.values()):
            name = bytes.fromhex(fields[1]).decode("utf-8")
            creatures[int(fields[0])] = (name, int(fields[2]), resists)
    return creatures


# MariaDB's escapes in quoted texts; any other escaped character stands for
# itself, but \% and \_ keep their backslash.
_ESCAPES = {"0": "\0", "b": "\b", "n": "\n", "r": "\r", "t": "\t", "Z": "\x1a", "%": "\\%", "_": "\\_"}


def unescape(name):
    """A class name as vexmark writes it (SQL escapes kept) as the database holds it."""
    out, i = [], 0
    while i < len(name):
        if name[i] == "\\" and i + 1 < len(name):
            out.append(_ESCAPES.get(name[i + 1], name[i + 1]))
            i += 2
        elif name[i] == "'" and name[i + 1 : i + 2] == "'":
            out.append("'")
            i += 2
        else:
            out.append(name[i])
            i += 1
    return "".join(out)


def creatures_in_table(path):
    """vexmark's JSON table in the shape of `creatures_in_database`, names unescaped."""
    with open(path, encoding="utf-8") as table:
        document = json.load(table)
    creatures = {}
    for key, creature in document.items():
        resists = {k: float("inf") if v is None else float(v) for k, v in creature["resists"].items()}
        creatures[int(key)] = (unescape(creature["name"]), creature["creature_type"], resists)
    return creatures


def _shown(value):
    return "absent" if value is None else repr(value)


def differences(database, table):
    """What differs between the database's creatures and vexmark's, one line each."""
    problems = []
    for cid in sorted(database.keys() - table.keys()):
        problems.append(f"missing from vexmark: {cid} {database[cid][0]!r}")
    for cid in sorted(table.keys() - database.keys()):
        problems.append(f"not in the database: {cid} {table[cid][0]!r}")
    for cid in sorted(database.keys() & table.keys()):
        theirs_name, theirs_type, theirs_resists = database[cid]
        mine_name, mine_type, mine_resists = table[cid]
        if theirs_name != mine_name:
            problems.append(f"{cid}: name: database {theirs_name!r}, vexmark {mine_name!r}")
        if theirs_type != mine_type:
            problems.append(f"{cid}: creature_type: database {theirs_type}, vexmark {mine_type}")
        for resist, _ in RESISTS:
            theirs, mine = theirs_resists.get(resist), mine_resists.get(resist)
            if theirs != mine:
                problems.append(f"{cid}: {resist}: database {_shown(theirs)}, vexmark {_shown(mine)}")
    return problems
