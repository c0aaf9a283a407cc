#!/usr/bin/env bash
# Comparing a disk with its index beside cataloguing the same tree by names: both walk every
# folder and stat every file; compare also reads the document list twice and sorts each
# folder. Each line names the files each program went through.
#   bench/compare_vs_add.sh [FILES] [FOLDERS]
# Defaults: 1,000,000 non-empty files in 20,000 folders (the goal: compare no slower than
# 1.2x add --depth names).
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000000}
folders=${2:-20000}
[ -x /usr/bin/time ] || apt-get install -y time >/dev/null

build=${VARNOLIS_BENCH_BUILD:-build-rel}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLIS_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target varnolis-cli >/dev/null
cli=$(cd "$build" && pwd)/bin/varnolis-cli

work=$(mktemp -d /tmp/varnolis-bench.XXXXXX)
[ -n "${VARNOLIS_BENCH_KEEP:-}" ] && echo "work folder: $work" || trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

python3 - "$work/tree" "$files" "$folders" <<'PY'
import os, sys
root, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
per = max(1, files // folders)
n = 0
for d in range(folders):
    path = os.path.join(root, "dir%03d" % (d % 100), "sub%05d" % d)
    os.makedirs(path, exist_ok=True)
    for f in range(per if d < folders - 1 else files - n):
        with open(os.path.join(path, "file_%d_report.txt" % n), "w") as fh:
            fh.write("x")
        n += 1
PY

measure() {  # label, command...: wall and CPU seconds and peak RSS
  local label=$1; shift
  local status=0
  /usr/bin/time -v "$@" >"$work/out.txt" 2>"$work/time.txt" || status=$?
  [ "$status" -le 1 ] || { cat "$work/time.txt"; exit 1; }  # compare exits 1 on differences
  local wall cpu rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
  cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/ {print int($2/1024)}' "$work/time.txt")
  printf '%-30s wall %-9s cpu %7s s  peak %5s MB\n' "$label" "$wall" "$cpu" "$rss"
}

sync
echo "tree: $files files in $folders folders"
# A warm cache for both: the first walk reads the folders from the disk.
find "$work/tree" -type f | wc -l >/dev/null
measure "varnolis-cli add (names)" "$cli" --home "$work/home" add "$work/tree" --name bench \
  --depth names
echo "  add catalogued $("$cli" --home "$work/home" list | cut -f4) files"
measure "varnolis-cli compare" "$cli" --home "$work/home" compare --summary bench "$work/tree"
echo "  $(grep '^compared' "$work/time.txt")"
# A tree that changed a little: one folder gone, one file changed, one added.
rm -rf "$work/tree/dir000/sub00000"
echo "more" >>"$work/tree/dir001/sub00001/$(ls "$work/tree/dir001/sub00001" | head -1)"
echo "new" >"$work/tree/new.txt"
measure "varnolis-cli compare (changed)" "$cli" --home "$work/home" compare --summary bench \
  "$work/tree"
echo "  $(grep '^compared' "$work/time.txt"); $(wc -l <"$work/out.txt") lines printed"
