#!/usr/bin/env bash
# Cataloguing speed of the indexing driver, names only, beside updatedb of plocate over the
# same generated tree, and full-text throughput on a generated text corpus.
#   bench/indexer_vs_updatedb.sh [FILES] [FOLDERS] [TEXT_MB]
# Defaults: 100,000 non-empty files in 2,000 folders and 50 MB of text. The goal run is
# 1000000 20000: varnolis no slower than 3x updatedb, peak memory under 500 MB. The full-text
# comparison with recollindex is bench/indexer_vs_recoll.sh. The names-only add also runs
# without the search aid (VARNOLIS_SEARCH_AID=0) and with it, twice, for the aid's cost.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-100000}
folders=${2:-2000}
text_mb=${3:-50}

command -v updatedb >/dev/null || { apt-get install -y plocate >/dev/null; }
[ -x /usr/bin/time ] || apt-get install -y time >/dev/null

build=${VARNOLIS_BENCH_BUILD:-build-indexer-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLIS_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target varnolis-cli >/dev/null
cli=$(cd "$build" && pwd)/bin/varnolis-cli  # VARNOLIS_BENCH_BUILD may be absolute

work=$(mktemp -d /tmp/varnolis-bench.XXXXXX)
# VARNOLIS_BENCH_KEEP=1 keeps the tree and the indexes for profiling.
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

measure() {  # label, command...: prints wall and CPU seconds and peak RSS in MB
  local label=$1; shift
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt"; exit 1; }
  local wall cpu rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
  # CPU time (user + system, all threads): steadier than wall time on a busy machine.
  cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/ {print int($2/1024)}' "$work/time.txt")
  printf '%-28s wall %-10s cpu %7s s  peak %5s MB\n' "$label" "$wall" "$cpu" "$rss"
}

sync
echo "tree: $files files in $folders folders"
measure "updatedb" updatedb --database-root "$work/tree" -o "$work/plocate.db" \
  --prune-bind-mounts no
measure "varnolis-cli add (names)" "$cli" --home "$work/home" add "$work/tree" \
  --name bench --category bench --depth names
# What keeping the search aid current costs: the same add without it, then with it again, each
# into a fresh home (the aid of the run above holds one disk).
for round in 1 2; do
  measure "add (names), no search aid" env VARNOLIS_SEARCH_AID=0 "$cli" \
    --home "$work/home-noaid$round" add "$work/tree" --name bench --category bench --depth names
  measure "add (names), search aid" "$cli" --home "$work/home-aid$round" add "$work/tree" \
    --name bench --category bench --depth names
done

python3 - "$work/text" "$text_mb" <<'PY'
import os, random, sys
root, mb = sys.argv[1], int(sys.argv[2])
random.seed(7)
words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(3, 11)))
         for _ in range(50000)]
os.makedirs(root, exist_ok=True)
total, i = 0, 0
while total < mb * 1000000:
    text = " ".join(random.choice(words) for _ in range(8000)) + "\n"  # about 60 KB
    with open(os.path.join(root, "doc%05d.txt" % i), "w") as fh:
        fh.write(text)
    total += len(text)
    i += 1
PY
bytes=$(du -sb "$work/text" | cut -f1)
start=$(date +%s.%N)
measure "varnolis-cli add (full text)" "$cli" --home "$work/home" add "$work/text" \
  --name text --category bench --depth full
end=$(date +%s.%N)
python3 -c "import sys; b,s,e=map(float,sys.argv[1:]); print('full text: %.1f MB in %.2f s = %.1f MB/s' % (b/1e6, e-s, b/1e6/(e-s)))" "$bytes" "$start" "$end"
