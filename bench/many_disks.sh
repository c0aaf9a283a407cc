#!/usr/bin/env bash
# A catalogue of many small disks: what `varnolis-cli list` and a one-word search cost when
# the number of disks, not of files, is large.
#   [BUILD_DIR=build-rel] bench/many_disks.sh [DISKS] [FILES_PER_DISK] [RUNS]
# Defaults: 10,000 disks of 10 files (the goal run), 7 runs per command.
#
# The tree is bench/compare_tree.py's (DISKS folders of FILES .txt files, each folder added as
# one disk, full text); the query is its TEXT_WORD, a whole word of the texts. Every command
# runs RUNS times, in turn with the others of its group, and prints the median wall and CPU
# time and the lines or hits it printed: with every cache in CACHE/ (the disk-list cache, the
# search aid and the disk pack), without the disk pack (VARNOLIS_DISK_PACK=0), without the
# disk-list cache (VARNOLIS_DISK_LIST_CACHE=0), and without any. VARNOLIS_BENCH_KEEP=1 keeps the
# work folder; VARNOLIS_BENCH_WORK=DIR measures again over a kept one (adding 10,000 disks
# takes several minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
disks=${1:-10000}
files=${2:-10}
runs=${3:-7}

build=${BUILD_DIR:-build-rel}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target varnolis-cli >/dev/null
cli=$(cd "$build" && pwd)/bin/varnolis-cli

if [ -n "${VARNOLIS_BENCH_WORK:-}" ]; then
  work=$VARNOLIS_BENCH_WORK
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/varnolis-many-disks.XXXXXX)
  [ -n "${VARNOLIS_BENCH_KEEP:-}" ] && echo "work folder: $work" || trap 'rm -rf "$work"' EXIT
fi
export XDG_CONFIG_HOME=$work/config
export LC_ALL=C

[ -f "$work/words.sh" ] ||
  python3 bench/compare_tree.py "$work/tree" "$disks" "$files" >"$work/words.sh"
# shellcheck disable=SC1091
. "$work/words.sh"

# Two adds at a time; a disk already catalogued (a kept, interrupted run) is not added again.
if [ ! -f "$work/added" ]; then
  start=$(date +%s.%N)
  mkdir -p "$work/home/INDEX"
  comm -23 <(ls "$work/tree" | sort) <(ls "$work/home/INDEX" | sort) |
    xargs -P 2 -I{} "$cli" --home "$work/home" add "$work/tree/{}" --name {} \
      --category bench --depth full >/dev/null
  touch "$work/added"
  echo "varnolis-cli add of $disks disks, 2 at a time: $(python3 -c "import sys; print('%.0f s' % (float(sys.argv[2]) - float(sys.argv[1])))" "$start" "$(date +%s.%N)")"
fi
# Headers and word lists written less than two seconds before are not entered in the caches:
# one list and one search after that enter them, as a person's first search would.
sleep 2
"$cli" --home "$work/home" search -W nosuchword >/dev/null 2>&1 || true
echo "disks catalogued: $("$cli" --home "$work/home" list | wc -l), $files files each;" \
  "query \"$TEXT_WORD\": $(grep -rlw "$TEXT_WORD" "$work/tree" | wc -l) files (grep -rlw)"

home=(--home "$work/home")
python3 bench/compare_runs.py "$runs" "varnolis-cli list" \
  -- "list" lines "$cli" "${home[@]}" list \
  -- "list, no disk-list cache" lines VARNOLIS_DISK_LIST_CACHE=0 "$cli" "${home[@]}" list
search=("$cli" "${home[@]}" search -LL 500000 -W "$TEXT_WORD")
python3 bench/compare_runs.py "$runs" "one-word search -W \"$TEXT_WORD\"" \
  -- "search" items "${search[@]}" \
  -- "search, no disk pack" items VARNOLIS_DISK_PACK=0 "${search[@]}" \
  -- "search, no disk-list cache" items VARNOLIS_DISK_LIST_CACHE=0 "${search[@]}" \
  -- "search, no cache" items VARNOLIS_DISK_LIST_CACHE=0 VARNOLIS_SEARCH_AID=0 \
  VARNOLIS_DISK_PACK=0 "${search[@]}"
python3 bench/compare_runs.py "$runs" "a word no disk holds" \
  -- "search -W nosuchword" items "$cli" "${home[@]}" search -W nosuchword \
  -- "search -W nosuchword, no disk-list cache" items VARNOLIS_DISK_LIST_CACHE=0 \
  "$cli" "${home[@]}" search -W nosuchword
