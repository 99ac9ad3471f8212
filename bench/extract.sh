#!/usr/bin/env bash
# Times the extraction stage against `unzip -p ARCHIVE > /dev/null` on the same
# archives, in one run: wall time of each (best of a few runs), their ratio, and
# the stage's peak resident memory.
#
#   bench/extract.sh [--build DIR] [--runs N] [ARCHIVE.zip | DUMP.sql]...
#
# Without arguments it takes the real world-database archives of the data
# directory ($VEXMARK_DATA, by default ../shared/data beside the repository). A
# .sql argument is zipped first (deflate, as the real releases are).
# The build directory (default build/release) must hold bench/extract_tool.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
here=$PWD
build="$repo/build/release"
runs=3
inputs=()
while (($#)); do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) inputs+=("$1"); shift ;;
  esac
done
data=${VEXMARK_DATA:-"$repo/../shared/data"}
if ((${#inputs[@]} == 0)); then
  inputs=("$data/ACE-World-Database-vTEST.sql.zip" "$data/base-dump.sql.zip")
fi
tool="$build/bench/extract_tool"
[[ -x $tool ]] || { echo "no $tool: build first (scripts/build release)" >&2; exit 1; }
command -v unzip >/dev/null || { echo "unzip is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# best_time CMD...: writes "seconds peak_kib" of the fastest of $runs runs to
# $work/best, or "n/a" when the command fails (unzip knows neither LZMA, XZ,
# Zstandard nor PPMd). Each run starts in an empty directory, so that the stage
# creates its file rather than paying for truncating the last run's.
best_time() {
  local best="" rss=0 t m
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    if ! (cd "$work/out" && /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/stdout" 2>"$work/err"); then
      echo "n/a n/a" >"$work/best"
      return
    fi
    if [[ -s $work/stdout ]]; then stat -c %s "$(head -n 1 "$work/stdout")" >"$work/size"; fi
    rm -rf "$work/out"
    read -r t m <"$work/time"
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    if ((m > rss)); then rss=$m; fi
  done
  echo "$best $rss" >"$work/best"
}

printf '%-36s %12s %10s %10s %7s %12s\n' archive entry_bytes vexmark_s unzip_s ratio peak_rss
for input in "${inputs[@]}"; do
  archive=$input
  [[ $archive == /* ]] || archive="$here/$archive"
  if [[ $input == *.sql ]]; then
    archive="$work/$(basename "$input").zip"
    (cd "$(dirname "$input")" && zip -q -j "$archive" "$(basename "$input")")
  fi
  [[ -f $archive ]] || { echo "missing archive: $archive" >&2; exit 1; }
  echo "?" >"$work/size"
  best_time "$tool" "$archive"
  read -r ours rss <"$work/best"
  [[ $ours != n/a ]] || { cat "$work/err" >&2; exit 1; }
  best_time sh -c 'unzip -p "$1" > /dev/null' sh "$archive"
  read -r theirs _ <"$work/best"
  ratio=n/a
  [[ $theirs == n/a ]] || ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%-36s %12s %10s %10s %7s %8s KiB\n' "$(basename "$archive")" "$(cat "$work/size")" "$ours" "$theirs" "$ratio" "$rss"
done
