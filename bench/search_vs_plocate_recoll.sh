#!/usr/bin/env bash
# varnolis-cli search beside plocate (file names) and recollq (file texts), like with like:
# the same files for every program, every result printed and counted, counts compared.
#   [BUILD_DIR=build-bench] bench/search_vs_plocate_recoll.sh [DISKS] [FILES_PER_DISK] [RUNS]
# Defaults: 100 disks of 100 files, 7 runs per query. The goal run is 1000 100.
#
# The tree (bench/compare_tree.py) holds only .txt files, which every program reads as text;
# names and texts use two vocabularies that share no word, and folder names hold none, so:
#   - names, substring: `plocate -b` (a substring of the base name) against `search -T -SS F`
#     (a substring of a file-name word; the query piece never spans a word's end);
#   - names, whole word: `plocate -b --regex` with word boundaries against `search -W -SS F`;
#   - texts, whole word: `recollq` (no stemming, no result cap) against `search -W -SS C`,
#     both checked against `grep -rlw`; and the standard search (`-SS C`, words that begin
#     with the query) beside them.
# The query words are chosen by the generator among the words that occur. Each disk folder is
# catalogued as one disk (full text); plocate gets a database of the tree (updatedb
# --database-root), recoll an index of it (private RECOLL_CONFDIR).
#
# Every figure is the median of RUNS runs of the whole program, the programs of one query
# taking turns, as wall time and as CPU time (user + system, steadier on a shared machine),
# with the number of hits each printed. A ratio is printed only when the hit counts are
# equal; otherwise the line says which counts differ. `search` runs with every cache of CACHE/
# (the search aid and the disk pack), and without one of them (VARNOLIS_SEARCH_AID=0,
# VARNOLIS_DISK_PACK=0).
set -euo pipefail
cd "$(dirname "$0")/.."
disks=${1:-100}
files=${2:-100}
runs=${3:-7}

command -v updatedb >/dev/null || apt-get install -y plocate >/dev/null
command -v recollq >/dev/null || apt-get install -y recollcmd >/dev/null ||
  apt-get install -y recoll >/dev/null

build=${BUILD_DIR:-build-bench}  # the Release build folder of bench/run
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLIS_BENCH=ON \
  -DVARNOLIS_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target varnolis-cli >/dev/null
cli=$(cd "$build" && pwd)/bin/varnolis-cli  # BUILD_DIR may be absolute

# VARNOLIS_BENCH_KEEP=1 keeps the tree and the indexes; VARNOLIS_BENCH_WORK=DIR measures again
# over what a kept run left in DIR (the adds of 10,000 disks take a while).
if [ -n "${VARNOLIS_BENCH_WORK:-}" ]; then
  work=$VARNOLIS_BENCH_WORK
else
  work=$(mktemp -d /tmp/varnolis-search-bench.XXXXXX)
  [ -n "${VARNOLIS_BENCH_KEEP:-}" ] && echo "work folder: $work" || trap 'rm -rf "$work"' EXIT
fi
export XDG_CONFIG_HOME=$work/config
export LC_ALL=C

[ -f "$work/words.sh" ] ||
  python3 bench/compare_tree.py "$work/tree" "$disks" "$files" >"$work/words.sh"
# shellcheck disable=SC1091
. "$work/words.sh"
echo "tree: $(ls "$work/tree" | wc -l) disks x $files files (.txt); name piece" \
  "\"$NAME_SUBSTRING\", name word \"$NAME_WORD\", text word \"$TEXT_WORD\""

# Indexes: four adds at a time (each disk has its own folder; aid entries lost when two adds
# write the aid at once are entered by the first search below).
if [ ! -d "$work/home/INDEX" ]; then
  start=$(date +%s.%N)
  ls "$work/tree" | xargs -P 4 -I{} "$cli" --home "$work/home" add "$work/tree/{}" --name {} \
    --category bench --depth full >/dev/null
  echo "varnolis-cli add, 4 at a time: $(python3 -c "import sys; print('%.1f s' % (float(sys.argv[2]) - float(sys.argv[1])))" "$start" "$(date +%s.%N)")"
fi
echo "disks catalogued: $("$cli" --home "$work/home" list | wc -l)"
[ -f "$work/plocate.db" ] ||
  updatedb --database-root "$work/tree" -o "$work/plocate.db" --prune-bind-mounts no
mkdir -p "$work/recoll"
cat >"$work/recoll/recoll.conf" <<EOF
topdirs = $work/tree
indexstemminglanguages =
EOF
export RECOLL_CONFDIR=$work/recoll
[ -d "$work/recoll/xapiandb" ] || recollindex -z >/dev/null 2>&1 || recollindex >/dev/null 2>&1
# One search to enter the disks that the adds wrote less than two seconds before it.
sleep 2
"$cli" --home "$work/home" search -W nosuchword >/dev/null 2>&1 || true

# compare LABEL -- NAME KIND CMD... [-- NAME KIND CMD...]...: runs the commands in turn RUNS
# times and prints, per command, the median wall and CPU time and the hits it printed (KIND
# says how to count them: lines, or the "Items Count:" of a search export); then the ratio of
# each further command to the first, when their counts agree.
compare() {
  python3 bench/compare_runs.py "$runs" "$@"
}

# What keeping the aid current costs an add into this catalogue: one more disk (a copy of the
# first disk's folder) added and deleted RUNS times, with and without the aid, in turn.
rm -rf "$work/extra" && cp -r "$work/tree/disk0000" "$work/extra"
python3 - "$runs" "$cli" "$work/home" "$work/extra" <<'PY'
import os, statistics, subprocess, sys, time
runs, cli, home, extra = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
times = {"with the aid": [], "without the aid": []}
for _ in range(runs):
    for label, aid in (("with the aid", "1"), ("without the aid", "0")):
        env = dict(os.environ, VARNOLIS_SEARCH_AID=aid)
        t = time.perf_counter()
        proc = subprocess.Popen([cli, "--home", home, "add", extra, "--name", "extra",
                                 "--depth", "full"], stdout=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        times[label].append(((time.perf_counter() - t) * 1000, (usage.ru_utime + usage.ru_stime) * 1000))
        assert status == 0
        subprocess.run([cli, "--home", home, "delete", "extra"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
print("== add of one more disk (%s)" % os.path.basename(extra))
for label, t in times.items():
    print("  %-40s %8.1f ms wall %8.1f ms CPU" % (label, statistics.median(w for w, _ in t),
                                                  statistics.median(c for _, c in t)))
PY
# The last delete ran without the aid and left its entry: one search drops it.
sleep 2
"$cli" --home "$work/home" search -W nosuchword >/dev/null 2>&1 || true

search=("$cli" --home "$work/home" search -LL 500000)
compare "file names, substring \"$NAME_SUBSTRING\"" \
  -- "plocate -b" lines plocate -d "$work/plocate.db" -b "$NAME_SUBSTRING" \
  -- "search -T -SS F" items "${search[@]}" -T -SS F "$NAME_SUBSTRING" \
  -- "search -T -SS F, no aid" items VARNOLIS_SEARCH_AID=0 "${search[@]}" -T -SS F "$NAME_SUBSTRING" \
  -- "search -T -SS F, no disk pack" items VARNOLIS_DISK_PACK=0 "${search[@]}" -T -SS F \
  "$NAME_SUBSTRING"
compare "file names, whole word \"$NAME_WORD\"" \
  -- "plocate -b --regex (word boundaries)" lines plocate -d "$work/plocate.db" -b --regex \
  "(^|[^[:alnum:]])$NAME_WORD([^[:alnum:]]|\$)" \
  -- "search -W -SS F" items "${search[@]}" -W -SS F "$NAME_WORD" \
  -- "search -W -SS F, no aid" items VARNOLIS_SEARCH_AID=0 "${search[@]}" -W -SS F "$NAME_WORD"
echo "grep -rlw $TEXT_WORD: $(grep -rlw "$TEXT_WORD" "$work/tree" | wc -l) files"
compare "texts, whole word \"$TEXT_WORD\"" \
  -- "recollq (no stemming)" lines recollq -c "$RECOLL_CONFDIR" -b -n 0 -s "" "$TEXT_WORD" \
  -- "search -W -SS C" items "${search[@]}" -W -SS C "$TEXT_WORD" \
  -- "search -W -SS C, no aid" items VARNOLIS_SEARCH_AID=0 "${search[@]}" -W -SS C "$TEXT_WORD" \
  -- "search -W -SS C, no disk pack" items VARNOLIS_DISK_PACK=0 "${search[@]}" -W -SS C \
  "$TEXT_WORD" \
  -- "search -SS C (standard: words beginning so)" items "${search[@]}" -SS C "$TEXT_WORD"
compare "a word no file holds" \
  -- "plocate -b" lines plocate -d "$work/plocate.db" -b nosuchword \
  -- "search -W" items "${search[@]}" -W nosuchword \
  -- "search -W, no aid" items VARNOLIS_SEARCH_AID=0 "${search[@]}" -W nosuchword
