#!/usr/bin/env bash
# Times the ZIP route against `unzip -p ARCHIVE > /dev/null` on the same
# archives, side by side in rounds, so that a load on the machine falls on all
# alike. Each round runs, in turn:
#
#   unzip      unzip -p ARCHIVE > /dev/null
#   inflate    the entry's decoding alone, written nowhere (extract_tool --null)
#   extract    the extraction stage alone, the dump written (extract_tool)
#   job        the zip job, vexmark -i ARCHIVE -o o.json -b o.bin, of this build
#   job:LABEL  the same job of each build given with --compare LABEL=BINARY
#
# and the report gives each one's minimum and median wall time, the job's
# ratios (median to median) to unzip and to the inflation alone, and the peak
# resident memory of the job.
#
#   bench/extract.sh [--build DIR] [--rounds N] [--compare LABEL=BINARY]... [ARCHIVE.zip | DUMP.sql]...
#
# Without arguments it takes the real world-database archives of the data
# directory ($VEXMARK_DATA, by default ../shared/data beside the repository). A
# .sql argument is zipped first (deflate, as the real releases are). The build
# directory (default build/release) must hold vexmark and bench/extract_tool.
# Each run starts in an empty directory, so that the stage creates its file
# rather than paying for truncating the last run's.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
here=$PWD
build="$repo/build/release"
rounds=7
compare=()
inputs=()
while (($#)); do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --rounds | --runs) rounds=$2; shift 2 ;;
    --compare) compare+=("$2"); shift 2 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
data=${VEXMARK_DATA:-"$repo/../shared/data"}
if ((${#inputs[@]} == 0)); then
  inputs=("$data/ACE-World-Database-vTEST.sql.zip" "$data/base-dump.sql.zip")
fi
tool="$build/bench/extract_tool"
[[ -x $tool ]] || { echo "no $tool: build first (scripts/build release)" >&2; exit 1; }
vexmark="$build/src/bin/vexmark/vexmark"
[[ -x $vexmark ]] || { echo "no $vexmark: build first" >&2; exit 1; }
command -v unzip >/dev/null || { echo "unzip is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

archives=()
for input in "${inputs[@]}"; do
  archive=$input
  [[ $archive == /* ]] || archive="$here/$archive"
  if [[ $input == *.sql ]]; then
    archive="$work/$(basename "$input").zip"
    (cd "$(dirname "$input")" && zip -q -j "$archive" "$(basename "$input")")
  fi
  [[ -f $archive ]] || { echo "missing archive: $archive" >&2; exit 1; }
  archives+=("$archive")
done

exec python3 - "$work" "$rounds" "$tool" "$vexmark" "${#compare[@]}" "${compare[@]}" "${archives[@]}" <<'EOF'
import os, shutil, statistics, subprocess, sys, time

work, rounds, tool, vexmark = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
count = int(sys.argv[5])
compare = [entry.split("=", 1) for entry in sys.argv[6:6 + count]]
archives = sys.argv[6 + count:]


def commands(archive):
    job = ["-i", archive, "-o", "o.json", "-b", "o.bin"]
    listed = [("unzip", ["sh", "-c", 'exec unzip -p "$1" > /dev/null', "sh", archive]),
              ("inflate", [tool, "--null", archive]),
              ("extract", [tool, archive]),
              ("job", [vexmark] + job)]
    listed += [("job:" + label, [binary] + job) for label, binary in compare]
    return listed


def timed(command):
    """Wall seconds of one run in an empty directory, or None and its error
    when it fails (unzip knows neither LZMA, XZ, Zstandard nor PPMd)."""
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    start = time.perf_counter()
    done = subprocess.run(command, cwd=out, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    wall = time.perf_counter() - start
    shutil.rmtree(out, ignore_errors=True)
    if done.returncode != 0:
        return None, done.stderr.decode(errors="replace")
    return wall, None


def peak_kib(command):
    """The peak resident memory of one more run, in KiB."""
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    pid = os.fork()
    if pid == 0:
        os.chdir(out)
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.dup2(null, 2)
        os.execvp(command[0], command)
    _, _, usage = os.wait4(pid, 0)
    shutil.rmtree(out, ignore_errors=True)
    return usage.ru_maxrss


for archive in archives:
    listed = commands(archive)
    times = {label: [] for label, _ in listed}
    failed = set()
    for _ in range(rounds):
        for label, command in listed:
            if label in failed:
                continue
            wall, err = timed(command)
            if wall is None:
                if label.startswith("job") or label in ("inflate", "extract"):
                    sys.stderr.write(f"{label} failed on {archive}:\n{err}")
                    sys.exit(1)
                failed.add(label)
            else:
                times[label].append(wall)
    print(f"{os.path.basename(archive)} ({os.path.getsize(archive)} bytes), {rounds} rounds")
    print(f"  {'':10} {'min_s':>8} {'median_s':>9}")
    for label, _ in listed:
        if times[label]:
            print(f"  {label:10} {min(times[label]):8.3f} {statistics.median(times[label]):9.3f}")
        else:
            print(f"  {label:10} {'n/a':>8} {'n/a':>9}")
    median = {label: statistics.median(values) for label, values in times.items() if values}
    for label, command in listed:
        if not label.startswith("job"):
            continue
        ratios = []
        if "unzip" in median:
            ratios.append(f"{median[label] / median['unzip']:.2f} x unzip")
        ratios.append(f"{median[label] / median['inflate']:.2f} x inflate")
        print(f"  {label:10} {', '.join(ratios)}, peak {peak_kib(command)} KiB")
EOF
