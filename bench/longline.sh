#!/usr/bin/env bash
# Peak memory of a scan whose longest line is 64 MiB: bench/longline.sh [BINARY]
# (default build/release/src/bin/vexmark/vexmark). Three dumps, each holding one
# such line among ordinary ones: a comment, an insert whose rows repeat a few
# creatures, and an insert statement spread over lines of the same length.
# Prints the peak resident set of each run and fails when one exceeds four
# times the line's length: a line may be held, copied once and matched, but
# memory must not grow past a small multiple of it.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/release/src/bin/vexmark/vexmark}
[ -x "$binary" ] || { echo "bench/longline.sh: no binary at $binary (scripts/build release)" >&2; exit 1; }
binary=$(realpath "$binary")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
line_mib=64
limit_kib=$((4 * line_mib * 1024))

python3 - "$work" "$line_mib" <<'PY'
import os, sys
work, mib = sys.argv[1], int(sys.argv[2])
size = mib << 20
head = ("INSERT INTO `weenie` VALUES (7,'drudge',10,'x'),(8,'mite',10,'y');\n"
        "INSERT INTO `weenie_properties_int` VALUES (1,7,2,3),(2,8,2,5);\n")
def write(name, body):
    with open(os.path.join(work, name), "w") as f:
        f.write(head)
        f.write(body)
        f.write("\nINSERT INTO `weenie_properties_float` VALUES (9,8,65,0.25);\n")
comment = "-- " + "x" * (size - 3)
write("comment.sql", comment)
row = "(1,7,64,0.5),(2,8,66,1.5),"
rows = "INSERT INTO `weenie_properties_float` VALUES " + row * ((size - 60) // len(row)) + "(3,7,70,0.75);"
write("rows.sql", rows)
names = "INSERT INTO `weenie` VALUES (9,'" + "n" * (size - 60) + "',10,'x');"
write("name.sql", names)
PY

status=0
for dump in comment rows name; do
  out=$(cd "$work" && /usr/bin/time -v "$binary" -i "$dump.sql" -o "$dump.json" 2>&1 >/dev/null) || {
    echo "$dump: the run failed:" >&2; echo "$out" | tail -5 >&2; status=1; continue; }
  rss=$(echo "$out" | sed -n 's/.*Maximum resident set size (kbytes): //p')
  elapsed=$(echo "$out" | sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p')
  verdict=ok
  [ "$rss" -le "$limit_kib" ] || { verdict="over the bound of $((limit_kib / 1024)) MiB"; status=1; }
  printf '%-8s longest line %d MiB, peak RSS %d MiB, %s s: %s\n' "$dump" "$line_mib" $((rss / 1024)) "$elapsed" "$verdict"
done
exit $status
