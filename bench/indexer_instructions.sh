#!/usr/bin/env bash
# Instructions of whole indexing runs under callgrind, for comparing two builds of the driver
# on the same trees in one run (instruction counts barely move with the load of a shared
# machine, where wall times do).
#   bench/indexer_instructions.sh CLI [CLI...]
# Each CLI is a varnolis-cli binary (a Release build). Two trees are written once: "names",
# 20,000 one-line files in 200 folders catalogued with --depth names, and "text", 3 MB of
# generated prose in 600 .txt files of 30 folders catalogued with --depth full. Prints, for
# each binary and tree, the instructions of `add` (all its threads) and the files it counted,
# and whether its index files (all but the header, which holds the date) have the same bytes
# as the first binary's.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 CLI [CLI...]" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }

work=$(mktemp -d /tmp/varnolis-instructions.XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
random.seed(7)
for d in range(200):
    folder = os.path.join(work, "names", "d%03d" % d)
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, "file%05d_%s.dat" % (d * 100 + f, "abcdefgh"[f % 8])), "w") as fh:
            fh.write("x\n")
syllables = ["ka", "lo", "mi", "ne", "ru", "sta", "ven", "dor", "pli", "zu", "the", "an",
             "ing", "tor", "bel", "qua", "ri", "os", "mel", "cha"]
vocabulary = ["".join(random.choice(syllables) for _ in range(random.randint(1, 4)))
              for _ in range(20000)]
for d in range(30):
    folder = os.path.join(work, "text", "t%02d" % d)
    os.makedirs(folder)
    for f in range(20):
        words = [random.choice(vocabulary) for _ in range(800)]
        lines = [" ".join(words[i:i + 12]) for i in range(0, len(words), 12)]
        with open(os.path.join(folder, "doc%03d.txt" % f), "w") as fh:
            fh.write("\n".join(lines) + "\n")
PY

run() {  # cli tree depth
  local home
  home=$work/home-$2-$((++runs))
  mkdir "$home"
  valgrind --tool=callgrind --callgrind-out-file="$home/cg.out" \
    "$1" --home "$home" add "$work/$2" --name "$2" --depth "$3" >"$home/out" 2>"$home/err"
  local instructions
  instructions=$(sed -n 's/^==[0-9]*== Collected : //p' "$home/err")
  local same=first
  if [ -n "${first_home[$2]:-}" ]; then
    same="same bytes"
    for f in "${first_home[$2]}"/INDEX/"$2"/*; do
      [ "$(basename "$f")" = INDEX.IDX ] && continue
      cmp -s "$f" "$home/INDEX/$2/$(basename "$f")" || same="DIFFERENT: $(basename "$f")"
    done
  else
    first_home[$2]=$home
  fi
  printf '%-6s %-45s %6.1f M instructions  %6s files %5s read  %s\n' "$2" "$1" \
    "$(echo "$instructions / 1000000" | bc -l)" "$(cut -f2 "$home/out" | cut -d' ' -f1)" \
    "$(cut -f3 "$home/out" | cut -d' ' -f1)" "$same"
}

runs=0
declare -A first_home

for cli in "$@"; do
  run "$cli" names names
  run "$cli" text full
done
