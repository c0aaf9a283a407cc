#!/usr/bin/env bash
# Full-text throughput of the indexing driver (varnolis-cli add --depth full, all known types)
# beside recollindex of Debian's recoll on the same text corpus, back to back in one run.
#   bench/indexer_vs_recoll.sh [TEXT_MB] [ROUNDS]
# Defaults: 100 MB of text, 1 round. The corpus is cut from the plain and gzip-compressed text
# files under /usr/share/doc and /usr/share/common-licenses (change logs, copyright notices,
# READMEs, manuals): natural language with a large vocabulary, in files of 2 KB to 300 KB.
# When the documentation on the machine is shorter than TEXT_MB, its lines are reshuffled for
# the rest, so the vocabulary stays the machine's and the texts differ.
# Prints for each program the wall time, CPU time, MB/s of text and peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
text_mb=${1:-100}
rounds=${2:-1}

export DEBIAN_FRONTEND=noninteractive
command -v recollindex >/dev/null || apt-get install -y --no-install-recommends recollcmd >/dev/null
[ -x /usr/bin/time ] || apt-get install -y time >/dev/null

build=${VARNOLIS_BENCH_BUILD:-build-indexer-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLIS_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target varnolis-cli >/dev/null
cli=$(cd "$build" && pwd)/bin/varnolis-cli  # VARNOLIS_BENCH_BUILD may be absolute

work=$(mktemp -d /tmp/varnolis-recoll-bench.XXXXXX)
# VARNOLIS_BENCH_KEEP=1 keeps the corpus and both indexes for profiling.
[ -n "${VARNOLIS_BENCH_KEEP:-}" ] && echo "work folder: $work" || trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

python3 - "$work/text" "$text_mb" <<'PY'
import gzip, os, random, sys
root, mb = sys.argv[1], int(sys.argv[2])
random.seed(11)

def texts():
    for top in ("/usr/share/doc", "/usr/share/common-licenses"):
        for folder, _, names in sorted(os.walk(top)):
            for name in sorted(names):
                path = os.path.join(folder, name)
                if os.path.islink(path):
                    continue
                try:
                    if name.endswith(".gz"):
                        with gzip.open(path, "rb") as fh:
                            data = fh.read(4 << 20)
                    else:
                        if os.path.getsize(path) > (4 << 20):
                            continue
                        with open(path, "rb") as fh:
                            data = fh.read()
                except (OSError, EOFError, gzip.BadGzipFile):
                    continue
                # Text only: no NUL bytes and mostly printable.
                if not data or b"\0" in data[:65536]:
                    continue
                sample = data[:65536]
                printable = sum(1 for b in sample if 32 <= b < 127 or b in (9, 10, 13))
                if printable < 0.95 * len(sample):
                    continue
                yield data

pool = b"".join(texts())
lines = pool.split(b"\n")
os.makedirs(root, exist_ok=True)
target = mb * 1000000
total, i, pos = 0, 0, 0
while total < target:
    size = int(random.lognormvariate(9.7, 1.0))  # median about 16 KB
    size = max(2000, min(size, 300000, target - total if target - total >= 2000 else 2000))
    if pos + size > len(pool):  # documentation used up: a reshuffled copy of its lines
        random.shuffle(lines)
        pool = b"\n".join(lines)
        pos = 0
    chunk = pool[pos:pos + size]
    pos += size
    folder = os.path.join(root, "part%02d" % (i // 500))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "doc%06d.txt" % i), "wb") as fh:
        fh.write(chunk)
    total += len(chunk)
    i += 1
print("corpus: %d files, %.1f MB" % (i, total / 1e6))
PY
bytes=$(du -sb --apparent-size "$work/text" | cut -f1)

mkdir -p "$work/recoll"
cat >"$work/recoll/recoll.conf" <<EOF
topdirs = $work/text
dbdir = $work/recoll/xapiandb
loglevel = 1
EOF

measure() {  # label, command...: wall, CPU, MB/s of the corpus and peak RSS
  local label=$1; shift
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt" || { tail -20 "$work/time.txt"; exit 1; }
  python3 - "$label" "$bytes" "$work/time.txt" <<'PY'
import re, sys
label, size, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
t = open(path).read()
def field(name):
    return re.search(re.escape(name) + r": (.*)", t).group(1).strip()
parts = [float(p) for p in field("Elapsed (wall clock) time (h:mm:ss or m:ss)").split(":")]
wall = sum(p * 60 ** (len(parts) - 1 - k) for k, p in enumerate(parts))
cpu = float(field("User time (seconds)")) + float(field("System time (seconds)"))
rss = int(field("Maximum resident set size (kbytes)")) // 1024
print("%-28s wall %7.2f s  cpu %7.2f s  %7.1f MB/s  peak %5d MB"
      % (label, wall, cpu, size / 1e6 / wall, rss))
PY
}

sync
echo "text: $((bytes / 1000000)) MB in $(find "$work/text" -type f | wc -l) files"
for ((r = 1; r <= rounds; r++)); do
  rm -rf "$work/home" "$work/recoll/xapiandb"
  # Warm the page cache for both alike.
  find "$work/text" -type f -exec cat {} + >/dev/null
  measure "varnolis-cli add (full)" "$cli" --home "$work/home" add "$work/text" \
    --name text --category bench --depth full
  measure "recollindex" env RECOLL_CONFDIR="$work/recoll" recollindex -c "$work/recoll" -z
done
