#!/usr/bin/python3
"""Where a run's mean rank comes from: the filtered rank of every query of a
split (the tail of each triple, then its head, ties counted half), summed per
relation and side and per band of ranks, with the share of the split's mean
rank each carries. Scores are the model's own (kgsparse.Run.score on a
sample of triples checks the projections made here).

Usage: bench/query_ranks.py RUN [--split valid] [--epoch N] [--top 5]
  RUN is a kgsparse-run folder; the model is the run's chosen one unless
  --epoch is given. Needs the kgsparse module on PYTHONPATH (the build's
  python folder). Tune on valid; --split test only to report.
"""
import argparse
import os
import sys

import numpy as np

import kgsparse

BANDS = [1, 2, 11, 101, 1001, 10001]


def read_triples(path, entity, relation):
    rows = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            words = line.rstrip("\n").split("\t")
            if len(words) >= 3 and (len(words) == 3 or words[3] != "-1"):
                rows.append((entity[words[0]], relation[words[1]], entity[words[2]]))
    return np.array(rows, dtype=np.int64)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("run")
    parser.add_argument("--split", default="valid", choices=["valid", "test"])
    parser.add_argument("--epoch", type=int)
    parser.add_argument("--top", type=int, default=5, help="queries of the largest ranks to list")
    args = parser.parse_args()
    run = kgsparse.load(os.path.join(args.run, "model"), args.epoch)
    data = os.path.join(args.run, "data")
    entity = {name: n for n, name in enumerate(run.entities)}
    relation = {name: n for n, name in enumerate(run.relations)}
    splits = {s: read_triples(os.path.join(data, s + ".txt"), entity, relation) for s in ("train", "valid", "test")}
    known = set(map(tuple, np.concatenate(list(splits.values())).tolist()))
    queries = splits[args.split]

    E = np.asarray(run.entity_vectors)
    R = np.asarray(run.relation_vectors)
    A_h, A_t = np.asarray(run.A_h), np.asarray(run.A_t)
    heads_of = [E @ A_h[r] for r in range(len(run.relations))]
    tails_of = [E @ A_t[r] for r in range(len(run.relations))]
    sample = queries[:20]
    mine = [np.abs(tails_of[r][t] - heads_of[r][h] - R[r]).sum() for h, r, t in sample]
    theirs = run.score(sample[:, 0].astype(np.int32), sample[:, 1].astype(np.int32), sample[:, 2].astype(np.int32))
    if not np.allclose(mine, theirs, rtol=1e-6, atol=1e-6):
        sys.exit("query_ranks: the projections here do not give the model's scores")

    known_tails, known_heads = {}, {}
    for h, r, t in known:
        known_tails.setdefault((h, r), []).append(t)
        known_heads.setdefault((r, t), []).append(h)
    rows = []  # rank, relation, side, the query's entity, the true entity
    for h, r, t in queries.tolist():
        for side in ("tail", "head"):
            if side == "tail":
                d = np.abs(tails_of[r] - heads_of[r][h] - R[r]).sum(axis=1)
                given, true, other = h, t, known_tails[(h, r)]
            else:
                d = np.abs(tails_of[r][t] - heads_of[r] - R[r]).sum(axis=1)
                given, true, other = t, h, known_heads[(r, t)]
            # Other known triples are left out; the own entity stays in.
            keep = np.ones(len(E), dtype=bool)
            keep[other] = False
            keep[true] = True
            kept = d[keep]
            rank = 1 + np.count_nonzero(kept < d[true]) + (np.count_nonzero(kept == d[true]) - 1) / 2
            rows.append((rank, r, side, given, true, int(np.argmin(np.where(keep, d, np.inf))) == given))
    degree = np.bincount(np.concatenate([splits["train"][:, 0], splits["train"][:, 2]]), minlength=len(E))
    report(rows, run.relations, run.entities, degree, args)


def report(rows, relations, entities, degree, args):
    ranks = np.array([row[0] for row in rows])
    total = ranks.sum()
    print("%s split of %s: %d queries, filtered mean rank %.1f, MRR %.4f, Hits@10 %.4f, own entity top %.4f"
          % (args.split, args.run, len(rows), ranks.mean(), (1 / ranks).mean(), (ranks <= 10).mean(),
             np.mean([row[5] for row in rows])))
    print("\nranks by band: queries, their share, their share of the summed ranks, the median training triples"
          " of the true entity and of the query's")
    true_degree = np.array([degree[row[4]] for row in rows])
    given_degree = np.array([degree[row[3]] for row in rows])
    for low, high in zip(BANDS, BANDS[1:] + [None]):
        inside = (ranks >= low) & ((ranks < high) if high else True)
        name = "%d-%s" % (low, high - 1 if high else "")
        print("  %-12s %6d %7.4f %7.4f %6.0f %6.0f" % (name, inside.sum(), inside.mean(), ranks[inside].sum() / total,
                                                     np.median(true_degree[inside]) if inside.any() else 0,
                                                     np.median(given_degree[inside]) if inside.any() else 0))
    print("\nper relation and side: queries, mean rank, MRR, Hits@10, own entity top, share of the summed ranks,"
          " of it from ranks above 1000")
    groups = {}
    for row in rows:
        groups.setdefault((relations[row[1]], row[2]), []).append(row)
    for key in sorted(groups, key=lambda k: -sum(row[0] for row in groups[k])):
        g = np.array([row[0] for row in groups[key]])
        own = np.mean([row[5] for row in groups[key]])
        print("  %-30s %-4s %6d %9.1f %7.4f %7.4f %7.4f %7.4f %7.4f" % (
            key[0], key[1], len(g), g.mean(), (1 / g).mean(), (g <= 10).mean(), own, g.sum() / total,
            g[g > 1000].sum() / total))
    print("\nthe largest ranks: rank, relation, side, the query's entity, the true entity, their training triples")
    for row in sorted(rows, key=lambda row: -row[0])[:args.top]:
        print("  %9.1f %-30s %-4s %s %s %4d %4d" % (row[0], relations[row[1]], row[2], entities[row[3]],
                                                 entities[row[4]], degree[row[3]], degree[row[4]]))


if __name__ == "__main__":
    main()
