#!/usr/bin/env python3
"""The scan of a compressed dump against the scan of the plain one, in
side-by-side rounds:

  plain        vexmark -i DUMP.sql -o o.json -b o.bin
  gzip -6      the same on DUMP.sql.gz, beside `gzip -dc` of it into /dev/null
  zstd -3      the same on DUMP.sql.zst, beside `zstd -dc` of it into /dev/null

  bench/compressed.py [--build DIR | --label NAME=VEXMARK...] [--rounds N] [--scratch DIR] [DUMP.sql]

Each time is given as a ratio to the plain scan of the same round (by the
first build), min and median over the rounds, with the largest peak resident
memory of its runs. With several builds (--label before=OLD --label after=NEW)
each round runs every build on every input, side by side. The compressed
files are written once into the scratch directory (default bench/out, which git
ignores). Without a dump it unzips the release of $VEXMARK_DATA
(../shared/data beside the repository) there.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
RELEASE = "ACE-World-Database-vTEST.sql"


def timed(argv, cwd=None):
    """Wall time in seconds and peak resident memory in MiB of one run of `argv`."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(map(str, argv))}")
    return elapsed, usage.ru_maxrss / 1024


def compressed(dump, command, suffix):
    path = Path(str(dump) + suffix)
    if not path.exists():
        print(f"writing {path}", file=sys.stderr)
        with open(path, "wb") as out:
            subprocess.run([*command, str(dump)], stdout=out, check=True)
    return path


def release_dump(scratch):
    dump = scratch / RELEASE
    if not dump.exists():
        data = Path(os.environ.get("VEXMARK_DATA", REPO.parent / "shared/data"))
        print(f"unzipping {data / (RELEASE + '.zip')}", file=sys.stderr)
        subprocess.run(["unzip", "-o", "-q", str(data / (RELEASE + ".zip")), RELEASE, "-d", str(scratch)], check=True)
    return dump


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(REPO / "build/release"))
    parser.add_argument("--label", action="append", default=[], help="NAME=VEXMARK, a build to time")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--scratch", default=str(REPO / "bench/out"))
    parser.add_argument("dump", nargs="?")
    args = parser.parse_args()
    builds = dict(label.split("=", 1) for label in args.label) or {
        "": str(Path(args.build).resolve() / "src/bin/vexmark/vexmark")}
    for vexmark in builds.values():
        if not Path(vexmark).exists():
            sys.exit(f"no {vexmark}: build first (scripts/build release)")
    scratch = Path(args.scratch).resolve()
    scratch.mkdir(parents=True, exist_ok=True)
    dump = Path(args.dump).resolve() if args.dump else release_dump(scratch)
    inputs = {"plain": dump, "gzip -6": compressed(dump, ["gzip", "-6", "-c"], ".gz"),
              "zstd -3": compressed(dump, ["zstd", "-3", "-q", "-c"], ".zst")}
    decoders = {"gzip -6": ["gzip", "-dc"], "zstd -3": ["zstd", "-dc"]}

    for path in inputs.values():  # warm: the first round must not read from the disk
        subprocess.run(["cat", str(path)], stdout=subprocess.DEVNULL, check=True)
    runs = [(f"{build} {label}".strip(), vexmark, path) for build, vexmark in builds.items()
            for label, path in inputs.items()]
    seconds = {name: [] for name, _, _ in runs}
    seconds.update({f"{label} tool alone": [] for label in decoders})
    memory = {name: 0.0 for name, _, _ in runs}
    with tempfile.TemporaryDirectory(dir=scratch) as work:
        for _ in range(args.rounds):
            for name, vexmark, path in runs:
                elapsed, rss = timed([vexmark, "-i", str(path), "-o", "o.json", "-b", "o.bin"], cwd=work)
                seconds[name].append(elapsed)
                memory[name] = max(memory[name], rss)
            for label, command in decoders.items():
                seconds[f"{label} tool alone"].append(timed([*command, str(inputs[label])])[0])

    print(f"{dump.name}, {args.rounds} rounds")
    for label, path in inputs.items():
        print(f"{label:<8} {path.stat().st_size:>12,} bytes")
    plain = seconds[runs[0][0]]
    for label, values in seconds.items():
        ratios = [v / p for v, p in zip(values, plain)]
        rss = f"  peak RSS {memory[label]:6.1f} MiB" if label in memory else ""
        print(f"{label:<26} min {min(values):6.3f} s  median {statistics.median(values):6.3f} s  "
              f"/ plain: min {min(ratios):5.2f}  median {statistics.median(ratios):5.2f}{rss}")


if __name__ == "__main__":
    main()
