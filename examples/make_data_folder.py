#!/usr/bin/env python3
"""Turns labelled triples into the trainer's data folder.

Reads RAW/train.txt, RAW/valid.txt and RAW/test.txt ("head relation tail",
valid and test with a fourth column 1 or -1) and writes to DATA:
entity2id.txt and relation2id.txt (names in sorted order, ids from 0),
train.txt, valid.txt and test.txt, band patterns set_num_l.txt and
set_num_r.txt (row i keeps the components i-2 to i+2, shifted inward at the
edges), and start vectors entity2vec.bern and relation2vec.bern drawn
uniformly from [-6/sqrt(20), 6/sqrt(20)] with a fixed seed.

Usage: make_data_folder.py RAW DATA
"""
import math
import os
import random
import shutil
import sys

SIZE, RELATIONS, BAND = 20, 11, 5


def band_rows():
    rows = []
    for i in range(SIZE):
        start = min(max(i - BAND // 2, 0), SIZE - BAND)
        rows.append(list(range(start, start + BAND)))
    return rows


def write_vectors(path, count, rng):
    bound = 6 / math.sqrt(SIZE)
    with open(path, "w") as f:
        for _ in range(count):
            f.write("".join("%.6f\t" % rng.uniform(-bound, bound) for _ in range(SIZE)) + "\n")


def main():
    raw, data = sys.argv[1], sys.argv[2]
    os.makedirs(data, exist_ok=True)
    triples = [line.split() for name in ("train.txt", "valid.txt", "test.txt")
               for line in open(os.path.join(raw, name))]
    entities = sorted({t[i] for t in triples for i in (0, 2)})
    relations = sorted({t[1] for t in triples})
    for name, names in (("entity2id.txt", entities), ("relation2id.txt", relations)):
        with open(os.path.join(data, name), "w") as f:
            f.writelines("%s\t%d\n" % (n, i) for i, n in enumerate(names))
    for name in ("train.txt", "valid.txt", "test.txt"):
        shutil.copyfile(os.path.join(raw, name), os.path.join(data, name))
    rows = band_rows()
    for name in ("set_num_l.txt", "set_num_r.txt"):
        with open(os.path.join(data, name), "w") as f:
            for _ in range(RELATIONS):
                for row in rows:
                    f.write("%d %s\n" % (len(row), " ".join(map(str, row))))
    rng = random.Random(7)
    write_vectors(os.path.join(data, "entity2vec.bern"), len(entities), rng)
    write_vectors(os.path.join(data, "relation2vec.bern"), len(relations), rng)


if __name__ == "__main__":
    main()
