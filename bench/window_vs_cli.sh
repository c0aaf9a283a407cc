#!/usr/bin/env bash
# Adding a disk from the window against `varnolis-cli add` on the same tree of N small text
# files (default 100,000), each into a fresh program home, three runs each, in one run of this
# script. Prints every run's files, indexed files, words and seconds; "bare" is the same start
# routine on a thread without a window, so window - bare is what the counters and the graph
# cost the run.
#   bench/window_vs_cli.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-100000}
build=${BUILD_DIR:-build-rel}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLIS_TESTS=OFF -DVARNOLIS_BENCH=ON \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$build" -j2 --target window_add varnolis-cli varnolis-convert >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/tree" "$n" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(root, "d%03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(d)
    with open(os.path.join(d, "f%d.txt" % i), "w") as f:
        f.write("note %d tangerine pomelo quince w%d\n" % (i, i % 5000))
PY
export XDG_CONFIG_HOME=$work/config
# Wall and CPU time of each run (the machine is shared: CPU time is the steadier figure).
TIMEFORMAT="        %R s wall, %U s user + %S s sys"
# One virtual X server for all window runs, so that none of them pays for starting it.
if [ -z "${DISPLAY:-}" ]; then
  display=:$((200 + RANDOM % 500))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb; rm -rf "$work"' EXIT
  export DISPLAY=$display
  sleep 1
fi
run_window() { "$build/bin/window_add" "$@"; }
for round in 1 2 3; do
  for what in cli bare window; do
    home=$work/home-$what-$round
    mkdir -p "$home"
    case $what in
      cli)
        time "$build/bin/varnolis-cli" --home "$home" add --name bench --category bench \
          -- "$work/tree" 2>/dev/null |
          awk -F'\t' '{printf "cli     files %d  indexed %d\n", $2+0, $3+0}'
        ;;
      bare) time "$build/bin/window_add" "$work/tree" "$home" --bare ;;
      window) time run_window "$work/tree" "$home" ;;
    esac
    rm -rf "$home"
  done
done
