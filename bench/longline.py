#!/usr/bin/env python3
"""Time and memory of scans whose longest line is 1 MiB to 256 MiB long.

Usage: longline.py [--sizes 1,2,...] [--shapes comment,rows,name] [--runs N]
                   [--timeout S] [--label NAME=VEXMARK]...

Three dumps per line length, each holding one such line among a few ordinary
ones: a comment, an insert whose rows repeat a few creatures, and an insert of
one creature whose name fills the line. Each build given with --label (by
default build/release's) runs `VEXMARK -i DUMP -o JSON` on each, the best of N
runs; the script prints the wall time, the time per MiB of the line, which
stays flat when the scan is linear in the line's length, and the peak resident
memory, also less the line's length. The time per MiB is counted past that of
the same dump without its long line, so that the start of the program does not
weigh on the short lines. With two builds their tables must agree
byte for byte. It fails when a run fails, or when the last build's peak memory
passes the line's length and 64 MiB (for the name, which the table keeps, twice
the line's length and 64 MiB). A run past the time-out is shown as such.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20
HEAD = ("INSERT INTO `weenie` VALUES (7,'drudge',10,'x'),(8,'mite',10,'y');\n"
        "INSERT INTO `weenie_properties_int` VALUES (1,7,2,3),(2,8,2,5);\n")
TAIL = "\nINSERT INTO `weenie_properties_float` VALUES (9,8,65,0.25);\n"
ROW = "(1,7,64,0.5),(2,8,66,1.5),"


def write_dump(path, shape, size):
    """Writes the dump of `shape` whose long line is `size` bytes long or a few
    less, a piece at a time: a child's peak memory counts its parent's at the
    fork, so the script holds no line of that length."""
    if shape == "comment":
        start, piece, count, end = "-- ", "x", size - 3, ""
    elif shape == "rows":
        start, piece, end = "INSERT INTO `weenie_properties_float` VALUES ", ROW, "(3,7,70,0.75);"
        count = (size - 60) // len(ROW)
    else:
        start, piece, count, end = "INSERT INTO `weenie` VALUES (9,'", "n", size - 60, "',10,'x');"
    per_write = max(1, MIB // len(piece))
    with open(path, "w") as f:
        f.write(HEAD + start)
        for done in range(0, count, per_write):
            f.write(piece * min(per_write, count - done))
        f.write(end + TAIL)


def run(command, cwd, timeout):
    """Runs `command`; returns (wall seconds, peak RSS in KiB), or None past the time-out."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        child = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=err)
        deadline = start + timeout
        # Polled rather than waited for, so that a run past the time-out ends.
        while True:
            # wait4 gives this child's own peak memory, not the largest of all children.
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid != 0:
                break
            if time.perf_counter() > deadline:
                child.kill()
                os.wait4(child.pid, 0)
                return None
            time.sleep(0.005)
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)  # so that Popen waits no more
        if child.returncode != 0:
            err.seek(0)
            sys.stderr.buffer.write(err.read())
            sys.exit(f"failed: {' '.join(command)}")
    return wall, usage.ru_maxrss


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="1,2,4,8,16,32,64,128,256", help="line lengths in MiB")
    parser.add_argument("--shapes", default="comment,rows,name")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=300, help="seconds a run may take")
    parser.add_argument("--label", action="append", default=[], help="NAME=PATH of a vexmark build")
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    labels = args.label or [f"new={root}/build/release/src/bin/vexmark/vexmark"]
    builds = []
    for label in labels:
        name, path = label.split("=", 1)
        if not os.access(path, os.X_OK):
            sys.exit(f"bench/longline.py: no binary at {path} (scripts/build release)")
        builds.append((name, os.path.abspath(path)))
    sizes = [int(s) for s in args.sizes.split(",")]
    status = 0
    with tempfile.TemporaryDirectory() as work:
        dump = os.path.join(work, "dump.sql")
        with open(dump, "w") as f:
            f.write(HEAD + TAIL)
        start_up = {name: min(run([path, "-i", dump, "-o", os.path.join(work, "t.json")], work,
                                  args.timeout)[0] for _ in range(max(3, args.runs)))
                    for name, path in builds}
    print("without the long line: " + ", ".join(f"{name} {wall:.3f} s" for name, wall in start_up.items()))
    print(f"{'shape':8} {'line':>8}  " + "  ".join(
        f"{name + ': wall':>12} {'ms/MiB':>7} {'peak RSS':>9} {'- line':>7}" for name, _ in builds))
    with tempfile.TemporaryDirectory() as work:
        for shape in args.shapes.split(","):
            for mib in sizes:
                dump = os.path.join(work, "dump.sql")
                write_dump(dump, shape, mib * MIB)
                cells, tables = [], []
                for name, path in builds:
                    out = os.path.join(work, f"{name}.json")
                    results = [run([path, "-i", dump, "-o", out], work, args.timeout) for _ in range(args.runs)]
                    if any(r is None for r in results):
                        cells.append(f"{'timed out':>12} {'':>7} {'':>9} {'':>7}")
                        tables.append(None)
                        continue
                    wall = min(r[0] for r in results)
                    rss_mib = max(r[1] for r in results) / 1024
                    cells.append(f"{wall:>10.3f} s {1000 * (wall - start_up[name]) / mib:>7.1f} {rss_mib:>5.0f} MiB {rss_mib - mib:>7.0f}")
                    with open(out, "rb") as f:
                        tables.append(f.read())
                    os.remove(out)
                    if name == builds[-1][0]:
                        bound = (2 if shape == "name" else 1) * mib + 64
                        if rss_mib > bound:
                            cells[-1] += f" over the bound of {bound} MiB"
                            status = 1
                known = [t for t in tables if t is not None]
                if any(t != known[0] for t in known):
                    cells.append("tables differ")
                    status = 1
                print(f"{shape:8} {mib:>4} MiB  " + "  ".join(cells), flush=True)
                os.remove(dump)
    return status


if __name__ == "__main__":
    sys.exit(main())
