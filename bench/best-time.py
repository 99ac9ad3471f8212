#!/usr/bin/env python3
"""Runs a command several times and prints its best wall time and best CPU time.

Usage: best-time.py RUNS COMMAND [ARGS...]

Prints "WALL_S CPU_S": the smallest wall time and the smallest user+system time
of the runs, in seconds, with microsecond resolution. The command's standard
output is discarded; a run that fails prints its standard error and ends this
with the command's exit status. On a machine shared with other work the CPU
time is the steadier figure: waiting for a processor counts in the wall time only.
"""

import os
import resource
import subprocess
import sys
import time


def main() -> int:
    runs = int(sys.argv[1])
    command = sys.argv[2:]
    best_wall = best_cpu = float("inf")
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
        wall = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if done.returncode != 0:
            sys.stderr.buffer.write(done.stderr)
            return done.returncode
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        best_wall = min(best_wall, wall)
        best_cpu = min(best_cpu, cpu)
    print(f"{best_wall:.4f} {best_cpu:.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
