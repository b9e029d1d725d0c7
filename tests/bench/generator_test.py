"""The Wikidata5M shape of bench/generate_dataset.py on a small scale: the
counts, every entity in training, held-out triples distinct, unseen in
training and of seen names, a few hubs in many triples and most entities in
a handful, and the same files from the same seed.

Usage: generator_test.py GENERATOR (exits 77, skipped, without NumPy)."""
import collections
import os
import subprocess
import sys
import tempfile


def read(path):
    with open(path) as f:
        return [tuple(line.rstrip("\n").split("\t")) for line in f]


def main():
    try:
        import numpy  # noqa: F401
    except ImportError:
        print("NumPy is missing: the generator's large shape is not tested")
        return 77
    generator = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        runs = []
        for name in ("a", "b"):
            out = os.path.join(work, name)
            subprocess.run([sys.executable, generator, "--shape", "wikidata5m", "--scale", "0.002", "--seed", "3", out],
                           check=True, stdout=subprocess.DEVNULL)
            runs.append({split: read(os.path.join(out, split + ".txt")) for split in ("train", "valid", "test")})
        a, b = runs
        assert a == b, "the same seed wrote other files"
        train, valid, test = a["train"], a["valid"], a["test"]
        # A fifth-hundredth of 4,594,485 entities, 20,614,279 triples, 5,163 and 5,133 held out.
        entities = {e for h, _, t in train for e in (h, t)}
        assert len(entities) == 9189, len(entities)
        assert len(train) == 41229, len(train)
        assert (len(valid), len(test)) == (10, 10), (len(valid), len(test))
        assert all(len(t) == 3 for split in a.values() for t in split)
        assert len(set(train)) == len(train), "repeated training triples"
        assert all(h != t for h, _, t in train), "a loop"
        heads = {h for h, _, _ in train}
        assert heads == entities, "an entity that heads no training triple"
        relations = {r for _, r, _ in train}
        held = valid + test
        assert len(set(held)) == len(held) and not set(held) & set(train)
        assert all(h in entities and t in entities and r in relations for h, r, t in held)
        degree = collections.Counter(e for h, _, t in train for e in (h, t))
        ranked = sorted(degree.values(), reverse=True)
        assert ranked[0] > 0.02 * len(train), ranked[:3]  # a hub in over 2 % of the triples
        assert ranked[len(ranked) // 2] <= 6, ranked[len(ranked) // 2]  # most in a handful
        sizes = sorted(collections.Counter(r for _, r, _ in train).values(), reverse=True)
        assert sizes[0] > 5 * sizes[len(sizes) // 2], sizes[:3]  # relation sizes fall off
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
