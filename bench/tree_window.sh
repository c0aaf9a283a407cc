#!/usr/bin/env bash
# The catalogue window over a big catalogue: makes a program home of DISKS disks (default 500)
# with the real indexer (varnolis-cli add, names only), each catalogued from one folder of
# FILES files (default 2,000), and runs tree_window_bench over it: the time to show the window
# with its tree and the memory it then holds, selecting a folder of 10,000 files, re-sorting
# 100,000 rows.
#   bench/tree_window.sh [DISKS] [FILES] [-- google-benchmark flags]
# BUILD_DIR names the build folder (default build-bench, a Release build with the benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
disks=${1:-500}
files=${2:-2000}
shift $(($# < 2 ? $# : 2))
[ "${1:-}" = "--" ] && shift
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLIS_BENCH=ON -DVARNOLIS_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target tree_window_bench varnolis-cli >/dev/null
work=${TMPDIR:-/tmp}/varnolis-tree-window-$disks-$files
home=$work/home
if [ ! -f "$work/done" ]; then
  rm -rf "$work"
  mkdir -p "$home" "$work/src"
  # One source folder, 20 sub-folders, catalogued again and again as separate disks.
  for ((d = 0; d < 20; d++)); do
    mkdir -p "$work/src/folder$d"
    for ((f = d; f < files; f += 20)); do echo "$f" >"$work/src/folder$d/file_$f.txt"; done
  done
  start=$(date +%s)
  for ((i = 0; i < disks; i++)); do
    "$build"/bin/varnolis-cli --home "$home" add --name "Disk $i" --category "Shelf $((i % 25))" \
      --depth names -- "$work/src" >/dev/null 2>&1
  done
  echo "catalogued $disks disks of $files files in $(($(date +%s) - start)) s"
  touch "$work/done"
fi
XDG_CONFIG_HOME=$work/config VARNOLIS_BENCH_HOME=$home "$build"/bin/tree_window_bench "$@"
