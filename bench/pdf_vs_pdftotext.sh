#!/usr/bin/env bash
# Text extraction from a large PDF: our converter, called the way the indexer calls it
# (varnolis-convert DLL/pdf2text.so pdf2text_Ehe ... with the default word bound 5 x 50000),
# beside pdftotext of poppler-utils on the same file, alternating, in one run.
#   bench/pdf_vs_pdftotext.sh [PAGES] [ROUNDS]
# Defaults: 300 pages (45 lines of 11 words each, Flate-compressed, written by
# tests/fixtures/converters/make_pdf.py), 7 rounds. Prints the median and the best wall time of
# each program and the size of the text each wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
pages=${1:-300}
rounds=${2:-7}

export DEBIAN_FRONTEND=noninteractive
command -v pdftotext >/dev/null || apt-get install -y --no-install-recommends poppler-utils >/dev/null

build=${VARNOLIS_BENCH_BUILD:-build-pdf-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLIS_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target varnolis-convert pdf2text >/dev/null
runner=$PWD/$build/bin/varnolis-convert
library=$PWD/$build/bin/DLL/pdf2text.so

work=$(mktemp -d /tmp/varnolis-pdf-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 tests/fixtures/converters/make_pdf.py large "$work/large.pdf" "$pages"
echo "input: $pages pages, $(stat -c %s "$work/large.pdf") bytes"

ours=()
theirs=()
TIMEFORMAT=%R
for ((i = 0; i < rounds; i++)); do
  t=$( { time "$runner" "$library" pdf2text_Ehe "$work/large.pdf" "$work/ours.txx" 2 250000 10000 \
          >/dev/null; } 2>&1 )
  ours+=("$t")
  t=$( { time pdftotext "$work/large.pdf" "$work/theirs.txt"; } 2>&1 )
  theirs+=("$t")
done

stats() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "median %.3f s, best %.3f s", v[int((NR + 1) / 2)], v[1] }'
}
echo "varnolis-convert + pdf2text.so: $(stats "${ours[@]}"), text $(stat -c %s "$work/ours.txx") bytes"
echo "pdftotext:                      $(stats "${theirs[@]}"), text $(stat -c %s "$work/theirs.txt") bytes"
