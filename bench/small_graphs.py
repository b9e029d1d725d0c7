#!/usr/bin/env python3
"""Writes small dense graphs for link prediction: a family tree with kinship
terms, or countries with many relations between them, independent or
driven by a few shared attributes.

family: people of four generations (founding couples, their children, the
children's spouses from outside, their children, ...) until about
--entities people; every ordered pair of people that a kinship term names
(father, mother, son, daughter, husband, wife, brother, sister, the
grandparents and grandchildren, great-grandparents and great-grandchildren,
uncle, aunt, nephew, niece, male and female cousins, the in-laws) is a
triple of that term: about 25 relations, a dense graph whose terms follow
from each other (a father's brother is an uncle).

countries: --entities countries, each with a region, a bloc, a wealth and
a size and three hidden traits; --relations relations, each a random
bilinear form of those features (trade, treaties, aid, protests ...),
holding for the pairs of countries whose score is in its top share (a
share of 5 to 35 % per relation, a little noise added): a graph of a few
entities and many relations, most pairs linked by several.

blocs: --entities countries whose --relations relations follow a few
attributes, as relations between real countries do: an alliance bloc, a
region, wealth and size, and per pair of countries a trade tie and a
tension. Each relation is of one of five kinds (cooperation: treaties,
visits, embassies; conflict: accusations, boycotts, threats; trade:
exports, imports; dependence: aid, loans, from the richer to the poorer;
power: the larger's pressure on the smaller), its weights its kind's with a
little of its own, and holds for the pairs whose score is in its top share
(5 to 35 %): relations of one kind hold for mostly the same pairs, as
treaties and official visits do, and cooperation, conflict and trade
mostly both ways.

The triples are shuffled and split 80/10/10 into train.txt, valid.txt and
test.txt (tab-separated names); a held-out triple whose head or tail is
not in training goes to training instead. Python's own generator of --seed
makes every draw: the same seed, the same files.

Usage: small_graphs.py family|countries|blocs OUT [--seed 1] [--entities N] [--relations N]
"""
import argparse
import math
import os
import random


class Person:
    def __init__(self, number, male, generation):
        self.name = "p%03d" % number
        self.male = male
        self.generation = generation
        self.parents = []
        self.spouse = None
        self.children = []


def family_people(rng, wanted):
    people = []

    def person(male, generation):
        p = Person(len(people), male, generation)
        people.append(p)
        return p

    def marry(a, b):
        a.spouse, b.spouse = b, a

    couples = []
    for _ in range(3):
        a, b = person(True, 0), person(False, 0)
        marry(a, b)
        couples.append((a, b))
    for generation in range(1, 4):
        next_couples = []
        for father, mother in couples:
            for _ in range(rng.randint(2, 4)):
                if len(people) >= wanted:
                    break
                child = person(rng.random() < 0.5, generation)
                child.parents = [father, mother]
                father.children.append(child)
                mother.children.append(child)
                if generation < 3 and len(people) < wanted and rng.random() < 0.8:
                    spouse = person(not child.male, generation)
                    marry(child, spouse)
                    next_couples.append((child, spouse) if child.male else (spouse, child))
        couples = next_couples
    return people


def kinship_triples(people):
    def gendered(p, male_term, female_term):
        return male_term if p.male else female_term

    def siblings(p):
        if not p.parents:
            return []
        return [s for s in p.parents[0].children if s is not p]

    def grandparents(p):
        return [g for parent in p.parents for g in parent.parents]

    triples = set()

    def add(a, term, b):
        if a is not b:
            triples.add((a.name, term, b.name))

    for p in people:
        for parent in p.parents:
            add(parent, gendered(parent, "father", "mother"), p)
            add(p, gendered(p, "son", "daughter"), parent)
        if p.spouse:
            add(p, gendered(p, "husband", "wife"), p.spouse)
        for s in siblings(p):
            add(s, gendered(s, "brother", "sister"), p)
        for g in grandparents(p):
            add(g, gendered(g, "grandfather", "grandmother"), p)
            add(p, gendered(p, "grandson", "granddaughter"), g)
            for gg in g.parents:
                add(gg, gendered(gg, "great_grandfather", "great_grandmother"), p)
                add(p, gendered(p, "great_grandson", "great_granddaughter"), gg)
        for parent in p.parents:
            # uncles and aunts by blood and by marriage
            for u in siblings(parent) + [s.spouse for s in siblings(parent) if s.spouse]:
                add(u, gendered(u, "uncle", "aunt"), p)
                add(p, gendered(p, "nephew", "niece"), u)
                for c in u.children:
                    add(c, gendered(c, "male_cousin", "female_cousin"), p)
        if p.spouse:
            for parent in p.spouse.parents:
                add(parent, gendered(parent, "father_in_law", "mother_in_law"), p)
                add(p, gendered(p, "son_in_law", "daughter_in_law"), parent)
            for s in siblings(p.spouse):
                add(s, gendered(s, "brother_in_law", "sister_in_law"), p)
                add(p, gendered(p, "brother_in_law", "sister_in_law"), s)
    return sorted(triples)


def country_triples(rng, entities, relations):
    regions, blocs = 4, 2
    features = []
    for _ in range(entities):
        f = [0.0] * (regions + blocs)
        f[rng.randrange(regions)] = 1.0
        f[regions + rng.randrange(blocs)] = 1.0
        f += [rng.gauss(0, 1) for _ in range(5)]  # wealth, size, three hidden traits
        features.append(f)
    n = len(features[0])
    triples = []
    for r in range(relations):
        weights = [[rng.gauss(0, 1) if rng.random() < 0.3 else 0.0 for _ in range(n)] for _ in range(n)]
        symmetric = rng.random() < 0.3
        scores = []
        for a in range(entities):
            for b in range(entities):
                if a == b:
                    continue
                s = sum(features[a][i] * weights[i][j] * features[b][j] for i in range(n) for j in range(n))
                if symmetric:
                    s += sum(features[b][i] * weights[i][j] * features[a][j] for i in range(n) for j in range(n))
                scores.append((s + rng.gauss(0, 0.3), a, b))
        scores.sort(reverse=True)
        share = rng.uniform(0.05, 0.35)
        for _, a, b in scores[:max(1, math.floor(share * len(scores)))]:
            triples.append(("c%02d" % a, "rel%02d" % r, "c%02d" % b))
    return sorted(triples)


# The kinds of relation of the blocs graph: the weight of each pair score.
BLOC_KINDS = {
    "cooperation": {"ally": 1.0, "near": 0.5, "trade": 0.3},
    "conflict": {"tension": 1.0, "ally": -0.8, "near": 0.4},
    "trade": {"trade": 1.0, "rich": 0.4, "near": 0.2},
    "dependence": {"richer": 1.0, "ally": 0.3},
    "power": {"larger": 1.0, "tension": 0.3},
}


def bloc_triples(rng, entities, relations):
    order = list(range(entities))
    rng.shuffle(order)
    bloc = [0] * entities
    for k, c in enumerate(order):
        bloc[c] = k % 3  # three blocs, none empty
    region = [rng.randrange(4) for _ in range(entities)]
    wealth = [rng.gauss(0, 1) for _ in range(entities)]
    size = [rng.gauss(0, 1) for _ in range(entities)]
    tie, tension = {}, {}
    for a in range(entities):
        for b in range(a + 1, entities):
            tie[a, b] = tie[b, a] = rng.gauss(0, 1)
            tension[a, b] = tension[b, a] = rng.gauss(0, 1)

    def scores(a, b):
        return {"ally": 1.0 if bloc[a] == bloc[b] else -1.0, "near": 1.0 if region[a] == region[b] else -1.0,
                "trade": tie[a, b] + 0.5 * (wealth[a] + wealth[b]), "tension": tension[a, b],
                "rich": wealth[a] + wealth[b], "richer": wealth[a] - wealth[b], "larger": size[a] - size[b]}

    kinds = sorted(BLOC_KINDS)
    triples = []
    for r in range(relations):
        kind = kinds[r % len(kinds)] if r < len(kinds) else rng.choice(kinds)
        weights = {name: w + rng.gauss(0, 0.2) for name, w in BLOC_KINDS[kind].items()}
        ranked = []
        for a in range(entities):
            for b in range(entities):
                if a != b:
                    s = sum(w * scores(a, b)[name] for name, w in weights.items())
                    ranked.append((s + rng.gauss(0, 0.4), a, b))
        ranked.sort(reverse=True)
        share = rng.uniform(0.05, 0.35)
        for _, a, b in ranked[:max(1, math.floor(share * len(ranked)))]:
            triples.append(("c%02d" % a, "%s%02d" % (kind, r), "c%02d" % b))
    return sorted(triples)


def split(rng, triples):
    triples = list(triples)
    rng.shuffle(triples)
    n = len(triples)
    train, valid, test = triples[:n * 8 // 10], triples[n * 8 // 10:n * 9 // 10], triples[n * 9 // 10:]
    seen = {e for h, _, t in train for e in (h, t)}
    for held in (valid, test):
        for triple in list(held):
            if triple[0] not in seen or triple[2] not in seen:
                held.remove(triple)
                train.append(triple)
                seen.update((triple[0], triple[2]))
    return train, valid, test


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("graph", choices=["family", "countries", "blocs"])
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--entities", type=int)
    parser.add_argument("--relations", type=int, default=55)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    if args.graph == "family":
        triples = kinship_triples(family_people(rng, args.entities or 104))
    elif args.graph == "countries":
        triples = country_triples(rng, args.entities or 14, args.relations)
    else:
        triples = bloc_triples(rng, args.entities or 14, args.relations)
    os.makedirs(args.out, exist_ok=True)
    for name, rows in zip(("train", "valid", "test"), split(rng, triples)):
        with open(os.path.join(args.out, name + ".txt"), "w") as f:
            for row in rows:
                f.write("\t".join(row) + "\n")
    print("%d entities, %d relations, %d triples" % (len({e for h, _, t in triples for e in (h, t)}),
                                                     len({r for _, r, _ in triples}), len(triples)))


if __name__ == "__main__":
    main()
