#!/usr/bin/env bash
# Trees of converted documents through the whole indexer (varnolis-cli add --depth full), in
# one run, side by side with the same work done another way:
#  1. 300 PDFs of three pages each: `add` beside pdftotext run over the same PDFs one after
#     another in a shell loop (a process per file, as a script would do it);
#  2. 2,000 small Word documents beside 2,000 text files holding the same text;
#  3. the tree of the search benchmarks (bench/search_tree.py: DISKS disks of 2,000 short
#     texts, a quarter of them named .pdf or .doc, which the converters refuse), each disk
#     added with the converters beside the same program without them (no DLL folder).
#   bench/converter_bench.sh [ROUNDS] [DISKS]
# Defaults: 3 rounds, alternating the two sides; 10 disks; prints the median and best wall time of each
# side with the files and bytes it read and what it produced. The PDFs are written by
# tests/fixtures/converters/make_pdf.py (Flate-compressed text in Helvetica, each file its own
# prose); the Word documents are copies of tests/fixtures/converters/word.doc (made by
# LibreOffice), the text files hold the text our converter gets from it.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
disks=${2:-10}

export DEBIAN_FRONTEND=noninteractive
command -v pdftotext >/dev/null || apt-get install -y --no-install-recommends poppler-utils >/dev/null

build=${VARNOLIS_BENCH_BUILD:-build-converter-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLIS_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target varnolis-cli converters >/dev/null
cli=$PWD/$build/bin/varnolis-cli
runner=$PWD/$build/bin/varnolis-convert

work=$(mktemp -d /tmp/varnolis-converter-bench.XXXXXX)
[ -n "${VARNOLIS_BENCH_KEEP:-}" ] && echo "work folder: $work" || trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

python3 - "$work/pdf" <<'PY'
import os, sys
sys.path.insert(0, "tests/fixtures/converters")
import make_pdf
root = sys.argv[1]
os.makedirs(root)
for i in range(300):
    make_pdf.large(os.path.join(root, "report%03d.pdf" % i), 3, seed=i)
PY
mkdir -p "$work/doc" "$work/txt"
"$runner" "$PWD/$build/bin/DLL/dorothy.so" doc2txt tests/fixtures/converters/word.doc \
  "$work/word.txt" cp1252 cp1252 250000 0
for ((i = 0; i < 2000; i++)); do
  n=$(printf %04d "$i")
  cp tests/fixtures/converters/word.doc "$work/doc/memo$n.doc"
  cp "$work/word.txt" "$work/txt/memo$n.txt"
done

python3 bench/search_tree.py "$work/tree" "$disks" 2000
mkdir -p "$work/bare"
cp "$cli" "$work/bare/varnolis-cli"  # finds no DLL folder beside it: no converters

bytes() { du -sb --apparent-size "$1" | cut -f1; }
TIMEFORMAT=%R
# Catalogues a tree into a fresh home; prints the wall time, then "files indexed KB".
add() {
  rm -rf "$work/home"
  mkdir -p "$work/home"
  t=$( { time "$cli" --home "$work/home" add "$1" --name bench --depth full >/dev/null 2>&1; } 2>&1 )
  echo "$t"
}
indexed() {
  "$cli" --home "$work/home" list | awk -F'\t' '{ print $4 " files, " $5 " with content" }'
}
pdftotext_loop() {
  rm -rf "$work/out"
  mkdir -p "$work/out"
  t=$( { time (for f in "$work"/pdf/*.pdf; do pdftotext "$f" "$work/out/$(basename "$f" .pdf).txt"; done); } 2>&1 )
  echo "$t"
}
stats() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "median %.3f s, best %.3f s", v[int((NR + 1) / 2)], v[1] }'
}
median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

ours=()
theirs=()
for ((i = 0; i < rounds; i++)); do
  ours+=("$(add "$work/pdf")")
  theirs+=("$(pdftotext_loop)")
done
echo "== 300 PDFs of 3 pages ($(bytes "$work/pdf") bytes), $(nproc) cores"
echo "varnolis-cli add --depth full: $(stats "${ours[@]}"); $(indexed)"
echo "pdftotext loop:                $(stats "${theirs[@]}"); $(ls "$work/out" | wc -l) files, text $(bytes "$work/out") bytes"
awk -v a="$(median "${ours[@]}")" -v b="$(median "${theirs[@]}")" 'BEGIN { printf "add / pdftotext: %.2f\n", a / b }'

docs=()
texts=()
for ((i = 0; i < rounds; i++)); do
  docs+=("$(add "$work/doc")")
  doc_files=$(indexed)
  texts+=("$(add "$work/txt")")
  txt_files=$(indexed)
done
echo "== 2,000 Word documents ($(bytes "$work/doc") bytes) and 2,000 text files ($(bytes "$work/txt") bytes) of the same text"
echo ".doc: $(stats "${docs[@]}"); $doc_files"
echo ".txt: $(stats "${texts[@]}"); $txt_files"
awk -v a="$(median "${docs[@]}")" -v b="$(median "${texts[@]}")" 'BEGIN { printf ".doc / .txt: %.2f\n", a / b }'

# Adds every disk of the search tree with the given program; prints the wall time.
add_disks() {
  rm -rf "$work/home"
  mkdir -p "$work/home"
  t=$( { time (for d in "$work"/tree/disk*; do
    "$1" --home "$work/home" add "$d" --name "$(basename "$d")" --depth full >/dev/null 2>&1
  done); } 2>&1 )
  echo "$t"
}
disk_files() {
  "$cli" --home "$work/home" list | awk -F'\t' '{ f += $4; c += $5 } END { print f " files, " c " with content" }'
}
with=()
without=()
for ((i = 0; i < rounds; i++)); do
  with+=("$(add_disks "$cli")")
  with_files=$(disk_files)
  logged=$(wc -l <"$work/home/Varn.log" 2>/dev/null || echo 0)
  without+=("$(add_disks "$work/bare/varnolis-cli")")
  without_files=$(disk_files)
done
echo "== search tree: $disks disks x 2,000 files ($(bytes "$work/tree") bytes), $(find "$work/tree" -name '*.pdf' -o -name '*.doc' | wc -l) named .pdf or .doc"
echo "with converters:    $(stats "${with[@]}"); $with_files; scan log $logged lines"
echo "without converters: $(stats "${without[@]}"); $without_files"
awk -v a="$(median "${with[@]}")" -v b="$(median "${without[@]}")" 'BEGIN { printf "with / without: %.2f\n", a / b }'
