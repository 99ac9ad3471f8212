#!/usr/bin/env python3
"""Times the scan of one SQL dump against `wc -l` and `cat` on the same warm file.

Usage: scan-ratio.py [--runs N] [--label NAME=VEXMARK]... DUMP

Each of N rounds runs every command once, in an order that rotates from round to
round, so that all of them meet the same load on a shared machine; a round's
ratios compare runs made within a second or two of each other. A vexmark run is
`VEXMARK -i DUMP -o JSON -b BIN`, the whole program on the local SQL route: the
scan, then the few milliseconds of finishing and writing the table. Prints, for
each vexmark build, the min and median over the rounds of its wall time and of
its ratio to `wc -l` and to `cat > /dev/null`, its CPU time (user and
system, which a loaded machine sways less than the wall time), then its peak
resident memory (the largest of its runs), and whether its median keeps within
twice `wc -l` and its memory within 64 MiB. With two builds the outputs of the
two must agree byte for byte, and the ratio of the second to the first is
printed too.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


TARGET_RATIO = 2.0
TARGET_RSS_MIB = 64


def timed(command, cwd):
    """Runs `command`; returns (wall seconds, CPU seconds, peak RSS in KiB). Fails the script on a failed run."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        child = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=err)
        # wait4 gives this child's own peak memory, not the largest of all children.
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            err.seek(0)
            sys.stderr.buffer.write(err.read())
            sys.exit(f"failed: {' '.join(command)}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--label", action="append", default=[], help="NAME=PATH of a vexmark build")
    parser.add_argument("dump")
    args = parser.parse_args()
    builds = []
    for label in args.label:
        name, path = label.split("=", 1)
        builds.append((name, os.path.abspath(path)))
    dump = os.path.abspath(args.dump)
    with tempfile.TemporaryDirectory() as work:
        commands = {"wc": ["wc", "-l", dump], "cat": ["sh", "-c", 'cat "$1" >/dev/null', "sh", dump]}
        for name, path in builds:
            commands[name] = [path, "-i", dump, "-o", f"{work}/{name}.json", "-b", f"{work}/{name}.bin"]
        subprocess.run(["cat", dump], stdout=subprocess.DEVNULL, check=True)  # warm the page cache
        names = list(commands)
        walls = {name: [] for name in names}
        cpus = {name: [] for name in names}
        rss = {name: 0 for name in names}
        for round_number in range(args.runs):
            shift = round_number % len(names)
            for name in names[shift:] + names[:shift]:
                wall, cpu, peak = timed(commands[name], work)
                walls[name].append(wall)
                cpus[name].append(cpu)
                rss[name] = max(rss[name], peak)
        if len(builds) == 2:
            for suffix in ("json", "bin"):
                first, second = (open(f"{work}/{name}.{suffix}", "rb").read() for name, _ in builds)
                if first != second:
                    sys.exit(f"the {suffix} outputs of {builds[0][0]} and {builds[1][0]} differ")

    def ratios(name, base):
        return [a / b for a, b in zip(walls[name], walls[base])]

    def line(label, values, unit=""):
        return f"  {label:<14} min {min(values):7.3f}{unit}  median {statistics.median(values):7.3f}{unit}"

    size_mb = os.stat(dump).st_size / 1e6
    print(f"{os.path.basename(dump)}: {size_mb:.1f} MB, {args.runs} rounds")
    print(line("wc -l", walls["wc"], " s"))
    print(line("cat", walls["cat"], " s"))
    for name, _ in builds:
        print(f"{name}:")
        print(line("wall", walls[name], " s"))
        print(line("x wc -l", ratios(name, "wc")))
        print(line("x cat", ratios(name, "cat")))
        print(line("cpu", cpus[name], " s"))
        print(f"  {'MB/s':<14} best {size_mb / min(walls[name]):7.0f}")
        print(f"  {'peak RSS':<14} {rss[name] / 1024:.1f} MiB")
        within = (statistics.median(ratios(name, "wc")) <= TARGET_RATIO
                  and rss[name] / 1024 <= TARGET_RSS_MIB)
        print(f"  {'target':<14} {'met' if within else 'missed'} "
              f"(median <= {TARGET_RATIO:g} x wc -l, peak <= {TARGET_RSS_MIB} MiB)")
    if len(builds) == 2:
        print(f"{builds[1][0]} / {builds[0][0]}:")
        print(line("wall", ratios(builds[1][0], builds[0][0])))
        print("  outputs identical")
    return 0


if __name__ == "__main__":
    sys.exit(main())
