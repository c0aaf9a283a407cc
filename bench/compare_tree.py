#!/usr/bin/env python3
"""Writes the tree of the search comparisons and picks query words that occur in it.

  compare_tree.py ROOT DISKS FILES

ROOT/diskNNNN/fNN/<name1>_<name2><n>.txt: every file is a .txt file, so that every program
reads its text; each holds six words of the text vocabulary. Names and texts draw on two
vocabularies that share no word (name words are made of syllables with q, w, x, y; text words
never hold those letters), and folder names hold no vocabulary word, so that:
  - a name query matches the base names only (plocate -b sees what `-SS F` sees);
  - a text query matches the texts only (recoll also indexes file names).
Both vocabularies are skewed (a few common words, many rare ones), like real ones.

Prints, as shell assignments, the query words it chose (each with the count of files it is
expected to match, for the record):
  NAME_SUBSTRING  a piece of a name word, for plocate -b against -T -SS F
  NAME_WORD       a whole name word, for plocate -b --regex against -W -SS F
  TEXT_WORD       a whole text word, for recollq and grep -rlw against -W -SS C
"""
import collections, os, sys

root, disks, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

text_syl = ["ka", "lo", "mi", "ne", "pu", "ra", "si", "to", "va", "ze",
            "bri", "cho", "dal", "fen", "gor", "hul", "jin", "kra", "lum", "mor"]
name_syl = ["qa", "qe", "qi", "qo", "qu", "wa", "we", "wi", "wo", "wu",
            "xa", "xe", "xi", "xo", "xu", "ya", "ye", "yi", "yo", "yu"]


def vocabulary(syl):
    words = []
    for a in syl:
        for b in syl:
            words.append(a + b)
            for c in syl:
                words.append(a + b + c)
    return words


text_words, name_words = vocabulary(text_syl), vocabulary(name_syl)
M = (1 << 64) - 1
# Files per word (each file counted once per word), to choose query words that occur.
text_files, name_files = collections.Counter(), collections.Counter()
basenames = []
for disk in range(disks):
    state = (disk * 7919 + 1) & M

    def nxt():
        global state
        state = (state * 6364136223846793005 + 1442695040888963407) & M
        return state >> 33

    def skewed(n):
        r = nxt() % n
        return r * r // n

    for f in range(files):
        w1 = name_words[skewed(len(name_words))]
        w2 = name_words[skewed(len(name_words))]
        text = [text_words[skewed(len(text_words))] for _ in range(6)]
        d = os.path.join(root, "disk%04d" % disk, "f%02d" % (f % 10))
        os.makedirs(d, exist_ok=True)
        name = "%s_%s%d.txt" % (w1, w2, f)
        basenames.append(name)
        with open(os.path.join(d, name), "w") as fh:
            fh.write(" ".join(text) + "\n")
        for w in set(text):
            text_files[w] += 1
        name_files[w1] += 1  # only the first name word stands alone (the second has digits)


def closest(counter, target):
    return min(counter.items(), key=lambda kv: (abs(kv[1] - target), kv[0]))


total = disks * files
text_word, text_count = closest(text_files, total * 0.009)
name_word, name_count = closest(name_files, total * 0.0006)
# A substring: the middle of a three-syllable name word, counted over whole base names
# (the letters of a name piece never span the "_" or the digits, so plocate -b and the word
# search agree).
target = total * 0.0006
candidates = sorted((w for w in name_files if len(w) == 6),
                    key=lambda w: (abs(name_files[w] - target), w))[:40]
piece_counts = {w[1:5]: sum(1 for b in basenames if w[1:5] in b) for w in candidates}
piece, piece_count = closest(collections.Counter(piece_counts), target)
print("NAME_SUBSTRING=%s  # %d files" % (piece, piece_count))
print("NAME_WORD=%s  # %d files" % (name_word, name_count))
print("TEXT_WORD=%s  # %d files" % (text_word, text_count))
