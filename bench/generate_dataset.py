#!/usr/bin/env python3
"""Writes a synthetic data folder of WordNet-benchmark size for timing runs.

By default 38,696 entities, 11 relations, 112,581 distinct training
triples and 10,500 held-out positives (each with a negative) in valid.txt
and in test.txt, with relations of different shapes (one head to many tails, many
heads to one tail, and balanced), band patterns of 4 to 20 entries per row,
and start vectors drawn uniformly from [-6/sqrt(20), 6/sqrt(20)]. The same
seed writes the same files.

Other shapes: --relations N with --skew gives relation sizes that fall off
like 1/rank (a Freebase-like graph: a few relations hold most triples);
--size N writes patterns and start vectors for that size; --rows picks the
kind of pattern row: "band" (sorted, as above), "unsorted" (a band in a
shuffled order), "wrap" (a band that wraps around the last component) or
"repeats" (a band with one index listed twice), and --widest makes each
relation's rows 20 to 100 % of the size wide. The pattern files hold
max(11, relations) x max(20, size) records. --hubs S draws the entities
that no relation's hubs limit with weights 1/(rank + 8)^S over a shuffled
order, so that a few entities take part in many triples of many
relations, as in Freebase (S = 1 on the FB15k-237 shape: the four largest
in 1.5 to 2 % of the triples each).

A set of FB15k size: --entities 14951 --relations 1345 --triples 483142 --skew

--shape wikidata5m writes instead the input of kgsparse-run (train.txt,
valid.txt, test.txt of named triples, no labels: link prediction) in the
shape of the large transductive benchmark: 4,594,485 entities, 822
relations, 20,614,279 training triples, 5,163 validation and 5,133 test
triples, or --scale F of each count (the relations F^0.5 of theirs, at
least 1,000 entities and 20 relations). Relation sizes fall off like 1/(rank + 1)^1.1, so the first
holds about a sixth of the triples; every entity is the head of at least
one training triple, further heads are drawn with weights 1/(rank + 2)^0.6
and tails with weights 1/(rank + 2)^1.05 over shuffled orders, so the
largest hubs take part in millions of triples while most entities take
part in a handful. Held-out triples are distinct, not in training, and
name only entities and relations seen in training. Needs NumPy.

Usage: generate_dataset.py [--entities N] [--triples N] [--relations N] [--skew]
                           [--size N] [--rows KIND] [--hubs S] [--seed N] OUT
       generate_dataset.py --shape wikidata5m [--scale F] [--seed N] OUT
"""
import argparse
import bisect
import itertools
import math
import os
import random

PLAIN_RELATIONS, PLAIN_SIZE = 11, 20


def pattern_row(rng, kind, i, width, size):
    if kind == "wrap":
        return [(i - width // 2 + k) % size for k in range(width)]
    start = min(max(i - width // 2, 0), size - width)
    row = list(range(start, start + width))
    if kind == "unsorted":
        rng.shuffle(row)
    elif kind == "repeats":
        row.append(row[rng.randrange(len(row))])
    return row


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entities", type=int, default=38696)
    parser.add_argument("--triples", type=int, default=112581)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--held-out", type=int, default=10500,
                        help="positives in each of valid.txt and test.txt, each followed by a negative")
    parser.add_argument("--relations", type=int, default=PLAIN_RELATIONS)
    parser.add_argument("--skew", action="store_true", help="relation sizes falling off like 1/rank")
    parser.add_argument("--size", type=int, default=PLAIN_SIZE)
    parser.add_argument("--rows", choices=("band", "unsorted", "wrap", "repeats"), default="band")
    parser.add_argument("--widest", action="store_true",
                        help="pattern rows of 20 to 100 %% of the size, not of 4 to 20 entries")
    parser.add_argument("--hubs", type=float, default=0.0, help="entity weights 1/(rank + 8)^S; 0: uniform")
    parser.add_argument("--shape", choices=("plain", "wikidata5m"), default="plain")
    parser.add_argument("--scale", type=float, default=1.0, help="with --shape wikidata5m, this multiple of each count, up to 4")
    parser.add_argument("out")
    args = parser.parse_args()
    if args.shape == "wikidata5m":
        if not 0 < args.scale <= 4:
            parser.error("--scale must be in (0, 4]")
        return write_large_graph(args.out, args.scale, args.seed)
    RELATIONS, SIZE = args.relations, args.size
    weights = [1.0 / (r + 1) for r in range(RELATIONS)]
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)
    path = lambda name: os.path.join(args.out, name)

    with open(path("entity2id.txt"), "w") as f:
        f.writelines("e%d\t%d\n" % (e, e) for e in range(args.entities))
    with open(path("relation2id.txt"), "w") as f:
        f.writelines("r%d\t%d\n" % (r, r) for r in range(RELATIONS))

    # Hub counts shape each relation: few heads (1-N), few tails (N-1), or many of both.
    hubs = [min(args.entities, max(50, args.entities // (1 + (r * 7) % 40))) for r in range(RELATIONS)]
    heads = lambda r: hubs[r] if r % 3 == 0 else args.entities
    tails = lambda r: hubs[r] if r % 3 == 1 else args.entities
    distinct = sum(heads(r) * tails(r) for r in range(RELATIONS))
    if args.triples + 2 * args.held_out > distinct:
        parser.error("%d triples and 2 x %d held out are more than the %d distinct triples that %d entities "
                     "and %d relations give" % (args.triples, args.held_out, distinct, args.entities, RELATIONS))
    if args.hubs > 0:
        by_rank = list(range(args.entities))
        rng.shuffle(by_rank)
        cumulative = list(itertools.accumulate(1.0 / (n + 8) ** args.hubs for n in range(args.entities)))
        any_entity = lambda: by_rank[bisect.bisect(cumulative, rng.random() * cumulative[-1])]
    else:
        any_entity = lambda: rng.randrange(args.entities)
    def draw():
        r = rng.choices(range(RELATIONS), weights)[0] if args.skew else rng.randrange(RELATIONS)
        h = rng.randrange(hubs[r]) if r % 3 == 0 else any_entity()
        t = rng.randrange(hubs[r]) if r % 3 == 1 else any_entity()
        return h, r, t

    seen = set()
    with open(path("train.txt"), "w") as f:
        while len(seen) < args.triples:
            h, r, t = draw()
            if (h, r, t) not in seen:
                seen.add((h, r, t))
                f.write("e%d\tr%d\te%d\n" % (h, r, t))
    for name in ("valid.txt", "test.txt"):
        with open(path(name), "w") as f:
            for _ in range(args.held_out):
                while True:
                    h, r, t = draw()
                    if (h, r, t) not in seen:
                        break
                seen.add((h, r, t))
                e = rng.randrange(args.entities)
                negative = (h, r, e) if rng.random() < 0.5 else (e, r, t)
                f.write("e%d\tr%d\te%d\t1\n" % (h, r, t))
                if negative not in seen:
                    f.write("e%d\tr%d\te%d\t-1\n" % negative)

    for name in ("set_num_l.txt", "set_num_r.txt"):
        with open(path(name), "w") as f:
            for _ in range(max(PLAIN_RELATIONS, RELATIONS)):
                width = rng.randint(math.ceil(0.2 * SIZE) if args.widest else min(4, SIZE), SIZE)
                for i in range(max(PLAIN_SIZE, SIZE)):
                    row = pattern_row(rng, args.rows, i, width, SIZE) if i < SIZE else []
                    f.write("%d %s\n" % (len(row), " ".join(map(str, row))))

    bound = 6 / math.sqrt(SIZE)
    for name, count in (("entity2vec.bern", args.entities), ("relation2vec.bern", RELATIONS)):
        with open(path(name), "w") as f:
            for _ in range(count):
                f.write("".join("%.6f\t" % rng.uniform(-bound, bound) for _ in range(SIZE)) + "\n")


WIKIDATA5M = {"entities": 4594485, "relations": 822, "train": 20614279, "valid": 5163, "test": 5133}


def write_large_graph(out, scale, seed):
    import numpy as np

    rng = np.random.default_rng(seed)
    entities = max(1000, round(WIKIDATA5M["entities"] * scale))
    relations = max(20, round(WIKIDATA5M["relations"] * scale ** 0.5))
    wanted = {k: max(1, round(WIKIDATA5M[k] * scale)) for k in ("train", "valid", "test")}
    wanted["train"] = max(wanted["train"], entities)

    def sampler(exponent, offset):
        order = rng.permutation(entities)
        cumulative = np.cumsum(1.0 / (np.arange(entities) + offset) ** exponent)
        cumulative /= cumulative[-1]
        return lambda n: order[np.minimum(np.searchsorted(cumulative, rng.random(n)), entities - 1)]

    relation_weights = np.cumsum(1.0 / (np.arange(relations) + 1.0) ** 1.1)
    relation_weights /= relation_weights[-1]
    heads, tails = sampler(0.6, 2.0), sampler(1.05, 2.0)

    def draw(n, first_heads=None):
        r = np.minimum(np.searchsorted(relation_weights, rng.random(n)), relations - 1)
        h = heads(n) if first_heads is None else first_heads
        t = tails(n)
        t = np.where(h == t, (t + 1) % entities, t)  # no loops
        return (h.astype(np.int64) * relations + r) * entities + t

    # Every entity heads one triple; the rest are drawn until enough are distinct.
    keys = np.unique(draw(entities, rng.permutation(entities)))
    while len(keys) < wanted["train"]:
        more = wanted["train"] - len(keys)
        keys = np.unique(np.concatenate([keys, draw(more + more // 20 + 1000)]))
    covered = np.unique(keys // (relations * entities))
    # Trimming at random keeps each entity's covering triple when it can.
    extra = len(keys) - wanted["train"]
    if extra > 0:
        _, first = np.unique(keys // (relations * entities), return_index=True)
        droppable = np.setdiff1d(np.arange(len(keys)), first)
        keys = np.delete(keys, rng.choice(droppable, extra, replace=False))
    keys = rng.permutation(keys)
    seen_entities = np.zeros(entities, bool)
    seen_relations = np.zeros(relations, bool)
    seen_entities[keys // (relations * entities)] = True
    seen_entities[keys % entities] = True
    seen_relations[(keys // entities) % relations] = True
    assert len(covered) == entities

    held = {}
    taken = set(keys[:0].tolist())
    train_set = keys
    sorted_train = np.sort(train_set)
    for name in ("valid", "test"):
        picked = []
        while len(picked) < wanted[name]:
            for k in draw(4 * wanted[name] + 100).tolist():
                h, r, t = k // (relations * entities), (k // entities) % relations, k % entities
                i = np.searchsorted(sorted_train, k)
                if i < len(sorted_train) and sorted_train[i] == k:
                    continue
                if k in taken or not (seen_entities[h] and seen_entities[t] and seen_relations[r]):
                    continue
                taken.add(k)
                picked.append(k)
                if len(picked) == wanted[name]:
                    break
        held[name] = np.array(picked, dtype=np.int64)

    os.makedirs(out, exist_ok=True)

    def write(name, k, chunk=1 << 20):
        with open(os.path.join(out, name), "w") as f:
            for start in range(0, len(k), chunk):
                part = k[start:start + chunk]
                h, r, t = part // (relations * entities), (part // entities) % relations, part % entities
                f.write("".join("Q%d\tP%d\tQ%d\n" % x for x in zip(h.tolist(), r.tolist(), t.tolist())))

    write("train.txt", keys)
    write("valid.txt", held["valid"])
    write("test.txt", held["test"])
    print("%d entities, %d relations, %d training, %d validation and %d test triples in %s"
          % (entities, relations, len(keys), len(held["valid"]), len(held["test"]), out))


if __name__ == "__main__":
    main()
