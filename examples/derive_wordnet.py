#!/usr/bin/env python3
"""Derives the bundled WordNet example from the WordNet 3.0 database files.

Reads data.noun, data.verb, data.adj and data.adv (Debian: apt-get install
wordnet-base, files under /usr/share/wordnet), keeps the relations of one of
the sets below (--relations eleven, the default, or wn18: the eighteen of
the WN18 benchmark), takes a connected neighbourhood of a few seed synsets, and writes
labelled triples "head<TAB>relation<TAB>tail" to OUT/train.txt and
"head<TAB>relation<TAB>tail<TAB>label" (1 or -1) to OUT/valid.txt and
OUT/test.txt. Every positive of valid and test is followed by one negative
made by replacing its head or its tail with an entity of the example, never
a known triple. The same files come out on every run.

With --benchmark it derives instead a data set built the way the public
11-relation benchmark was: every synset with at least three links among the
eleven relations (about 40,000), validation and test splits of 2,609 and 10,544 positives (every
entity of them seen in training), no test triple whose inverse (part of /
has part, or the same pair reversed) is in training, and one negative per
positive made by replacing the head or the tail with an entity that stands
in that position of the same relation elsewhere (type-consistent). With
--non-trivial-valid as well, no validation triple has its inverse in
training either: the per-relation thresholds are then chosen on triples
as hard as those of the test split.

Usage: derive_wordnet.py [--wordnet DIR] [--entities N] [--relations SET] [--benchmark [--non-trivial-valid]] OUT
"""
import argparse
import collections
import os
import random
import sys

ELEVEN = {
    "@": "_type_of",
    "~i": "_has_instance",
    "@i": "_subordinate_instance_of",
    "%m": "_member_meronym",
    "#m": "_member_holonym",
    "%p": "_has_part",
    "#p": "_part_of",
    ";r": "_domain_region",
    ";c": "_synset_domain_topic",
    "-c": "_domain_topic",
    "&": "_similar_to",
}
WN18 = {
    "@": "_hypernym",
    "~": "_hyponym",
    "@i": "_instance_hypernym",
    "~i": "_instance_hyponym",
    "%m": "_member_meronym",
    "#m": "_member_holonym",
    "%p": "_has_part",
    "#p": "_part_of",
    ";c": "_synset_domain_topic_of",
    "-c": "_member_of_domain_topic",
    ";r": "_synset_domain_region_of",
    "-r": "_member_of_domain_region",
    ";u": "_synset_domain_usage_of",
    "-u": "_member_of_domain_usage",
    "&": "_similar_to",
    "^": "_also_see",
    "$": "_verb_group",
    "+": "_derivationally_related_form",
}
# The eleven keep semantic pointers only; the eighteen also take the lexical
# ones (derivations, also-see, verb groups), read as links of their synsets.
RELATION_SETS = {"eleven": (ELEVEN, False), "wn18": (WN18, True)}
POS_FILES = ("data.noun", "data.verb", "data.adj", "data.adv")
# Seeds spread over the relations: a region, topic domains, part and member
# hierarchies, instances, and adjective clusters.
SEEDS = ("france", "medicine", "tree", "hand", "planet", "good", "cold",
         "musical_instrument", "bird", "city", "computer", "law")


def read_synsets(wordnet, relations, lexical):
    """Returns {key: first word} and the list of (key, symbol, key) pointers."""
    words, pointers = {}, []
    for name in POS_FILES:
        pos = name.split(".")[1][0]
        if lexical and name == "data.adv":
            pos = "r"  # the pointers' letter; the eleven never reach an adverb
        with open(os.path.join(wordnet, name), encoding="latin-1") as f:
            for line in f:
                if line.startswith("  "):
                    continue
                fields = line.split(" | ")[0].split()
                key = fields[0] + pos
                count = int(fields[3], 16)
                words[key] = fields[4].lower()
                at = 4 + 2 * count
                for p in range(int(fields[at])):
                    symbol, offset, target_pos, source_target = fields[at + 1 + 4 * p: at + 5 + 4 * p]
                    target_pos = "a" if target_pos == "s" else target_pos
                    if symbol in relations and (lexical or source_target == "0000"):
                        pointers.append((key, symbol, offset + target_pos))
    # Adjective satellites are stored in data.adj with pos "s" in pointers.
    return words, pointers


def entity_names(words, keys):
    """Names like __bank_2: the synset's first word and a running sense count."""
    seen, names = collections.Counter(), {}
    for key in sorted(keys):
        word = words[key]
        seen[word] += 1
        names[key] = "__%s_%d" % (word, seen[word])
    return names


def neighbourhood(words, pointers, limit):
    """Breadth-first from the seeds over pointers in both directions."""
    adjacent = collections.defaultdict(list)
    for head, _, tail in pointers:
        adjacent[head].append(tail)
        adjacent[tail].append(head)
    by_word = collections.defaultdict(list)
    for key in sorted(words):
        by_word[words[key]].append(key)
    queue = collections.deque(k for s in SEEDS for k in by_word.get(s, [])[:1])
    chosen = set(queue)
    while queue and len(chosen) < limit:
        for other in adjacent[queue.popleft()]:
            if other not in chosen and len(chosen) < limit:
                chosen.add(other)
                queue.append(other)
    return chosen


def split(triples, rng):
    """Train, valid and test, with every entity of valid and test in train."""
    triples = sorted(triples)
    rng.shuffle(triples)
    tenth = len(triples) // 10
    valid, test, train = triples[:tenth], triples[tenth:2 * tenth], triples[2 * tenth:]
    seen = {e for h, _, t in train for e in (h, t)}
    keep = lambda part: [x for x in part if x[0] in seen and x[2] in seen]
    moved = [x for x in valid + test if x[0] not in seen or x[2] not in seen]
    return train + moved, keep(valid), keep(test)


# Relations that are each other's inverse in the eleven; _similar_to is its own.
INVERSES = {
    "_has_part": "_part_of", "_part_of": "_has_part",
    "_member_meronym": "_member_holonym", "_member_holonym": "_member_meronym",
    "_has_instance": "_subordinate_instance_of", "_subordinate_instance_of": "_has_instance",
    "_synset_domain_topic": "_domain_topic", "_domain_topic": "_synset_domain_topic",
    "_similar_to": "_similar_to",
}


def benchmark_split(triples, rng, valid_size=2609, test_size=10544, non_trivial_valid=False):
    """Train, valid and test as the public benchmark: fixed held-out sizes,
    entities of valid and test seen in training, no inverse of a test
    triple in training (nor of a validation triple, if non_trivial_valid)."""
    triples = sorted(triples)
    rng.shuffle(triples)
    # About half of the held-out triples have their inverse in training: a
    # non-trivial validation split takes a larger pool to keep near the sizes.
    pool = (9 * (valid_size + test_size)) // 4 if non_trivial_valid else 2 * (valid_size + test_size)
    held, train = triples[:pool], triples[pool:]
    train_set = set(train)
    seen = {e for h, _, t in train for e in (h, t)}
    valid, test = [], []
    for x in held:
        h, r, t = x
        inverse = (t, INVERSES[r], h) if r in INVERSES else None
        if h not in seen or t not in seen:
            train.append(x)
            train_set.add(x)
            seen.update((h, t))
        elif len(valid) < valid_size and not (non_trivial_valid and inverse in train_set):
            valid.append(x)
        elif len(test) < test_size and inverse not in train_set:
            test.append(x)
        else:
            train.append(x)
            train_set.add(x)
    # A test triple whose inverse stands in valid or test stays; one in training does not.
    trivial = lambda x: x[1] in INVERSES and (x[2], INVERSES[x[1]], x[0]) in train_set
    test = [x for x in test if not trivial(x)]
    if non_trivial_valid:
        valid = [x for x in valid if not trivial(x)]
    return train, valid, test


def typed_negatives(part, triples, known, rng):
    """One negative per positive: the head or the tail replaced by an entity
    that stands in that position of the same relation elsewhere."""
    heads, tails = collections.defaultdict(set), collections.defaultdict(set)
    for h, r, t in triples:
        heads[r].add(h)
        tails[r].add(t)
    heads = {r: sorted(v) for r, v in heads.items()}
    tails = {r: sorted(v) for r, v in tails.items()}
    rows = []
    for h, r, t in part:
        rows.append((h, r, t, 1))
        for _ in range(1000):
            if rng.random() < 0.5:
                corrupt = (heads[r][rng.randrange(len(heads[r]))], r, t)
            else:
                corrupt = (h, r, tails[r][rng.randrange(len(tails[r]))])
            if corrupt not in known:
                rows.append(corrupt + (-1,))
                break
    return rows


def with_negatives(part, entities, known, rng):
    rows = []
    for h, r, t in part:
        rows.append((h, r, t, 1))
        while True:
            e = entities[rng.randrange(len(entities))]
            corrupt = (e, r, t) if rng.random() < 0.5 else (h, r, e)
            if corrupt not in known:
                break
        rows.append(corrupt + (-1,))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wordnet", default="/usr/share/wordnet")
    parser.add_argument("--entities", type=int, default=1500)
    parser.add_argument("--relations", choices=sorted(RELATION_SETS), default="eleven")
    parser.add_argument("--benchmark", action="store_true",
                        help="every synset of the eleven relations, split and corrupted as the public benchmark")
    parser.add_argument("--valid-size", type=int, default=2609, help="with --benchmark: validation positives")
    parser.add_argument("--test-size", type=int, default=10544, help="with --benchmark: test positives")
    parser.add_argument("--non-trivial-valid", action="store_true",
                        help="with --benchmark: no validation triple whose inverse is in training, as for test")
    parser.add_argument("out")
    args = parser.parse_args()

    relations, lexical = RELATION_SETS[args.relations]
    words, pointers = read_synsets(args.wordnet, relations, lexical)
    if args.benchmark:
        # Synsets of at least three links among the eleven: about 40,000, the
        # size of the public benchmark.
        degree = collections.Counter()
        for h, _, t in pointers:
            if h in words and t in words and h != t:
                degree[h] += 1
                degree[t] += 1
        chosen = {k for k, n in degree.items() if n >= 3}
    else:
        chosen = neighbourhood(words, pointers, args.entities)
    names = entity_names(words, chosen)
    triples = {(names[h], relations[s], names[t]) for h, s, t in pointers
               if h in chosen and t in chosen and h != t}
    rng = random.Random(20261231)
    if args.benchmark:
        train, valid, test = benchmark_split(triples, rng, args.valid_size, args.test_size, args.non_trivial_valid)
        valid = typed_negatives(valid, triples, triples, rng)
        test = typed_negatives(test, triples, triples, rng)
    else:
        train, valid, test = split(triples, rng)
    entities = sorted({e for h, _, t in train for e in (h, t)})
    if not args.benchmark:
        valid = with_negatives(valid, entities, triples, rng)
        test = with_negatives(test, entities, triples, rng)

    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "train.txt"), "w") as f:
        f.writelines("%s\t%s\t%s\n" % x for x in train)
    for name, rows in (("valid.txt", valid), ("test.txt", test)):
        with open(os.path.join(args.out, name), "w") as f:
            f.writelines("%s\t%s\t%s\t%d\n" % x for x in rows)
    counts = collections.Counter(r for _, r, _ in train)
    print("entities %d, train %d, valid %d, test %d" % (len(entities), len(train), len(valid), len(test)),
          file=sys.stderr)
    for relation in sorted(relations.values()):
        print("  %-26s %5d" % (relation, counts[relation]), file=sys.stderr)


if __name__ == "__main__":
    main()
