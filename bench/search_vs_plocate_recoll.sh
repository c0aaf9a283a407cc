#!/usr/bin/env bash
# One-word queries of varnolis-cli search beside plocate (file names) and recollq (file
# texts) over the same generated files, and the in-process figures of search_bench.
#   [BUILD_DIR=build-bench] bench/search_vs_plocate_recoll.sh [DISKS] [FILES_PER_DISK] [RUNS]
# Defaults: 10 disks of 2,000 files, 5 runs per query (a few minutes in all). The goal run
# is 100 10000, the size of search_bench's catalogue.
#
# The tree holds search_bench's file names (the same generator: \diskN\<folder>\<w1>_<w2><n>
# .<ext>), each file a short text of six vocabulary words. Each disk folder is catalogued as
# one disk (full text); plocate gets a database of the same tree (updatedb
# --database-root) and recoll an index of it (recollindex, private RECOLL_CONFDIR). Every
# figure is the median wall time of RUNS runs of the whole program, in milliseconds, with the
# number of lines it printed.
set -euo pipefail
cd "$(dirname "$0")/.."
disks=${1:-10}
files=${2:-2000}
runs=${3:-5}
name_word=${NAME_WORD:-morva}    # a rare name word of search_bench (about 5 files per disk)
text_word=${TEXT_WORD:-lumkra}   # a content word

command -v updatedb >/dev/null || apt-get install -y plocate >/dev/null
command -v recollq >/dev/null || apt-get install -y recollcmd >/dev/null ||
  apt-get install -y recoll >/dev/null

build=${BUILD_DIR:-build-bench}  # the Release build folder of bench/run
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLIS_BENCH=ON \
  -DVARNOLIS_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target varnolis-cli search_bench >/dev/null
cli=$(cd "$build" && pwd)/bin/varnolis-cli  # BUILD_DIR may be absolute

work=$(mktemp -d /tmp/varnolis-search-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
export LC_ALL=C

python3 bench/search_tree.py "$work/tree" "$disks" "$files"
echo "tree: $disks disks x $files files; name word \"$name_word\", text word \"$text_word\""

timed() {  # label, command...: median wall time of $runs runs and the output's line count
  python3 - "$runs" "$@" <<'PY'
import statistics, subprocess, sys, time
runs, label, cmd = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
times, lines = [], 0
for _ in range(runs):
    t = time.perf_counter()
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    times.append((time.perf_counter() - t) * 1000)
    lines = out.count(b"\n")
print("%-34s %9.1f ms  (%d lines)" % (label, statistics.median(times), lines))
PY
}

# Indexes.
start=$(date +%s.%N)
for d in "$work"/tree/disk*; do
  "$cli" --home "$work/home" add "$d" --name "$(basename "$d")" --category bench \
    --depth full >/dev/null
done
echo "varnolis-cli add: $(python3 -c "import sys; print('%.1f s' % (float(sys.argv[2]) - float(sys.argv[1])))" "$start" "$(date +%s.%N)")"
updatedb --database-root "$work/tree" -o "$work/plocate.db" --prune-bind-mounts no
mkdir -p "$work/recoll"
cat >"$work/recoll/recoll.conf" <<EOF
topdirs = $work/tree
indexallfilenames = 1
indexedmimetypes = text/plain
EOF
# recoll decides the type by the name; every file here is plain text.
cat >"$work/recoll/mimemap" <<'EOF'
.txt = text/plain
.html = text/plain
.mp3 = text/plain
.jpg = text/plain
.doc = text/plain
.pdf = text/plain
.zip = text/plain
.cpp = text/plain
EOF
export RECOLL_CONFDIR=$work/recoll
recollindex -z >/dev/null 2>&1 || recollindex >/dev/null 2>&1

echo "== file names: \"$name_word\""
timed "plocate (substring of paths)" plocate -d "$work/plocate.db" "$name_word"
timed "varnolis-cli search -SS F" "$cli" --home "$work/home" search -SS F -LL 500000 "$name_word"
timed "varnolis-cli search -W -SS F" "$cli" --home "$work/home" search -W -SS F -LL 500000 \
  "$name_word"
timed "recollq (file names)" recollq -c "$RECOLL_CONFDIR" -b "filename:*$name_word*"
echo "== texts: \"$text_word\""
timed "recollq" recollq -c "$RECOLL_CONFDIR" -b "$text_word"
timed "varnolis-cli search -SS C" "$cli" --home "$work/home" search -SS C -LL 500000 "$text_word"
timed "varnolis-cli search -W -SS C" "$cli" --home "$work/home" search -W -SS C -LL 500000 \
  "$text_word"
echo "== in process (search_bench, 100 disks x 10,000 files)"
"$build"/bin/search_bench --benchmark_filter='OneWordStandard|NoMatch' 2>/dev/null |
  grep '^BM_'
