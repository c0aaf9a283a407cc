#!/usr/bin/env python3
"""Writes the tree of the search benchmarks: search_bench's file names (the same generator:
diskN/<folder>/<w1>_<w2><n>.<ext>, a quarter of them .doc or .pdf), each file a short text
of six vocabulary words, so that every program reads them as text.

  search_tree.py ROOT DISKS FILES
"""
import os, sys
root, disks, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
syl = ["ka", "lo", "mi", "ne", "pu", "ra", "si", "to", "va", "ze",
       "bri", "cho", "dal", "fen", "gor", "hul", "jin", "kra", "lum", "mor"]
words = []
for a in syl:
    for b in syl:
        words.append(a + b)
        for c in syl:
            words.append(a + b + c)
n = len(words)
M = (1 << 64) - 1
exts = ["txt", "html", "mp3", "jpg", "doc", "pdf", "zip", "cpp"]
for disk in range(disks):
    state = (disk * 7919 + 1) & M
    def nxt():
        global state
        state = (state * 6364136223846793005 + 1442695040888963407) & M
        return state >> 33
    def skewed():
        r = nxt() % n
        return r * r // n
    for f in range(files):
        folder = words[(disk * 31 + f % 100) % n]
        w1, w2 = words[skewed()], words[skewed()]
        ext = exts[nxt() % 8]
        nxt()  # the size of search_bench's record
        text = []
        for _ in range(6):
            text.append(words[skewed()])
            nxt()  # the content rank
        d = os.path.join(root, "disk%03d" % disk, folder)
        os.makedirs(d, exist_ok=True)
        # Plain texts under every name, so that each program reads them as text.
        with open(os.path.join(d, "%s_%s%d.%s" % (w1, w2, f, ext)), "w") as fh:
            fh.write(" ".join(text) + "\n")
