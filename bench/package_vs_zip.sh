#!/usr/bin/env bash
# Index packages beside Info-ZIP on the same index folder: export-index --size large against
# zip -8 of the folder's eleven files, import against unzip of the package. Each line names
# the bytes each program read or wrote.
#   bench/package_vs_zip.sh [FILES]
# Default: a disk of 300,000 files catalogued with their contents (the goal: export no slower
# than 1.2x zip -8, import no slower than 1.2x unzip).
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-300000}
command -v zip >/dev/null && command -v unzip >/dev/null || apt-get install -y zip unzip >/dev/null
[ -x /usr/bin/time ] || apt-get install -y time >/dev/null

build=${VARNOLIS_BENCH_BUILD:-build-rel}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLIS_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target varnolis-cli >/dev/null
cli=$(cd "$build" && pwd)/bin/varnolis-cli

work=$(mktemp -d /tmp/varnolis-bench.XXXXXX)
[ -n "${VARNOLIS_BENCH_KEEP:-}" ] && echo "work folder: $work" || trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

python3 - "$work/tree" "$files" <<'PY'
import os, random, sys
root, files = sys.argv[1], int(sys.argv[2])
random.seed(3)
words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(3, 10)))
         for _ in range(20000)]
for n in range(files):
    path = os.path.join(root, "dir%03d" % (n % 300), "sub%04d" % (n % 3000))
    if n < 3000:
        os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "%s_%d.txt" % (random.choice(words), n)), "w") as fh:
        fh.write(" ".join(random.choice(words) for _ in range(20)))
PY
"$cli" --home "$work/home" add "$work/tree" --name bench --depth full >/dev/null 2>&1
folder=$("$cli" --home "$work/home" list | cut -f8)
echo "index folder: $(du -sb "$folder" | cut -f1) bytes in $(ls "$folder" | wc -l) files"

measure() {  # label, command...: wall and CPU seconds and peak RSS
  local label=$1; shift
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt"; exit 1; }
  local wall cpu rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
  cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/ {print int($2/1024)}' "$work/time.txt")
  printf '%-30s wall %-9s cpu %7s s  peak %5s MB\n' "$label" "$wall" "$cpu" "$rss"
}

cat "$folder"/* >/dev/null  # a warm cache for both
measure "zip -8" zip -q -8 -r "$work/zip.zip" "$folder"
echo "  zip wrote $(stat -c %s "$work/zip.zip") bytes"
measure "varnolis-cli export-index" "$cli" --home "$work/home" export-index bench --size large \
  -o "$work/ours.zip"
echo "  export-index wrote $(stat -c %s "$work/ours.zip") bytes"
measure "unzip" unzip -q -o "$work/ours.zip" -d "$work/unzipped"
echo "  unzip wrote $(du -sb "$work/unzipped" | cut -f1) bytes"
measure "varnolis-cli import" "$cli" --home "$work/home2" import "$work/ours.zip"
echo "  import wrote $(du -sb "$work/home2/INDEX" | cut -f1) bytes"
