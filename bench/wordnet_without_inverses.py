#!/usr/bin/env python3
"""Derives a WordNet graph without inverse relations from the WN18 folder.

WN18 holds each of seven WordNet links in both directions, as a pair of
relations (hypernym and hyponym, has part and part of, ...), and the
held-out triples of one direction mostly stand in training in the other,
so a model can score them by looking up the reverse. This derivation keeps
one relation of each pair (the first of the pairs below) and drops the
other from every split: eleven relations, four of them symmetric
(also_see, derivationally_related_form, similar_to, verb_group). With
the inverse relations gone from training, a held-out triple can still be
read off its reverse under the same relation: a validation or test triple
(h, r, t) is dropped when the training split holds (t, r, h), when it
repeats a training or (for test) a validation triple, or when an entity of
it is not in training. With --keep-reverse the triples whose reverse is
in training stay (nearly all held-out triples of the symmetric relations:
1,011 of 1,074 of derivationally_related_form in the test split), the
way the public 11-relation graph kept them; with --keep-reverse-valid only the
validation split keeps them and the test split does not, so that a choice
made on validation meets held-out triples of another kind in test. Nothing
is drawn: the same folder gives the same files.

With --negatives the splits become a triple-classification set: every kept
validation and test positive is followed by one negative (label -1) made
by replacing its head or its tail, at random, by an entity that stands in
that position of the same relation in training (type-consistent), never a
known triple; the draws are Python's own generator of --seed.

Usage: wordnet_without_inverses.py WN18_DIR OUT [--keep-reverse | --keep-reverse-valid] [--negatives] [--seed 1]
"""
import argparse
import os
import random

# The kept relation first, the dropped inverse second.
PAIRS = [
    ("_hypernym", "_hyponym"),
    ("_instance_hypernym", "_instance_hyponym"),
    ("_member_meronym", "_member_holonym"),
    ("_has_part", "_part_of"),
    ("_synset_domain_topic_of", "_member_of_domain_topic"),
    ("_member_of_domain_usage", "_synset_domain_usage_of"),
    ("_member_of_domain_region", "_synset_domain_region_of"),
]


def read(path):
    with open(path) as f:
        return [tuple(line.split()[:3]) for line in f if line.strip()]


def held_out(triples, train, keep_reverse, taken=()):
    known = set(train)
    entities = {e for h, _, t in train for e in (h, t)}
    kept, seen = [], set(taken)
    for h, r, t in triples:
        if r in DROPPED:
            continue
        if (not keep_reverse and (t, r, h) in known) or (h, r, t) in known or (h, r, t) in seen or h not in entities or t not in entities:
            continue
        seen.add((h, r, t))
        kept.append((h, r, t))
    return kept


DROPPED = {dropped for _, dropped in PAIRS}


def negatives_for(positives, known, train, rng):
    heads, tails = {}, {}
    for h, r, t in train:
        heads.setdefault(r, []).append(h)
        tails.setdefault(r, []).append(t)
    for r in heads:
        heads[r] = sorted(set(heads[r]))
        tails[r] = sorted(set(tails[r]))
    rows = []
    for h, r, t in positives:
        rows.append((h, r, t, "1"))
        for _ in range(1000):
            if rng.random() < 0.5:
                triple = (rng.choice(heads[r]), r, t)
            else:
                triple = (h, r, rng.choice(tails[r]))
            if triple not in known:
                rows.append(triple + ("-1",))
                break
    return rows


def write(path, rows):
    with open(path, "w") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("wn18")
    parser.add_argument("out")
    kept = parser.add_mutually_exclusive_group()
    kept.add_argument("--keep-reverse", action="store_true")
    kept.add_argument("--keep-reverse-valid", action="store_true")
    parser.add_argument("--negatives", action="store_true")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    train = sorted({x for x in read(os.path.join(args.wn18, "train.txt")) if x[1] not in DROPPED})
    valid = held_out(read(os.path.join(args.wn18, "valid.txt")), train, args.keep_reverse or args.keep_reverse_valid)
    test = held_out(read(os.path.join(args.wn18, "test.txt")), train, args.keep_reverse, valid)
    os.makedirs(args.out, exist_ok=True)
    write(os.path.join(args.out, "train.txt"), train)
    if args.negatives:
        rng = random.Random(args.seed)
        known = set(train) | set(valid) | set(test)
        valid = negatives_for(valid, known, train, rng)
        test = negatives_for(test, known, train, rng)
    write(os.path.join(args.out, "valid.txt"), valid)
    write(os.path.join(args.out, "test.txt"), test)
    print("train %d, valid %d, test %d lines, %d relations" %
          (len(train), len(valid), len(test), len({r for _, r, _ in train})))


if __name__ == "__main__":
    main()
