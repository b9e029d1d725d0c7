"""The graphs of bench/proxy_graphs.sh on small cases: the WordNet derivation
on a hand-made folder (one relation of each inverse pair left, no held-out
triple whose reverse is in training unless kept, negatives never known and
of the relation's own heads or tails), the kinship terms of a family tree
agreeing with each other, the countries' counts, the blocs' relations
sharing pairs, every held-out entity seen
in training, and the same files from the same seed.

Usage: proxy_graphs_test.py BENCH_DIR"""
import os
import subprocess
import sys
import tempfile


def read(path):
    with open(path) as f:
        return [tuple(line.rstrip("\n").split("\t")) for line in f]


def write(path, rows):
    with open(path, "w") as f:
        f.write("".join("\t".join(row) + "\n" for row in rows))


def derive(bench, wn18, out, *options):
    subprocess.run([sys.executable, os.path.join(bench, "wordnet_without_inverses.py"), wn18, out, *options],
                   check=True, stdout=subprocess.DEVNULL)
    return {split: read(os.path.join(out, split + ".txt")) for split in ("train", "valid", "test")}


def check_wordnet(bench, work):
    wn18 = os.path.join(work, "wn18")
    os.makedirs(wn18)
    write(os.path.join(wn18, "train.txt"), [
        ("a", "_hypernym", "b"), ("b", "_hyponym", "a"), ("c", "_hypernym", "b"), ("d", "_part_of", "c"),
        ("a", "_derivationally_related_form", "c"), ("c", "_derivationally_related_form", "a"),
        ("d", "_hypernym", "b"), ("e", "_has_part", "a"), ("f", "_hypernym", "g")])
    write(os.path.join(wn18, "valid.txt"), [
        ("b", "_hyponym", "c"),                       # a dropped relation
        ("e", "_hypernym", "b"),                      # kept
        ("c", "_derivationally_related_form", "d"),   # kept: no reverse in training
        ("b", "_hypernym", "a")])                     # reverse in training
    write(os.path.join(wn18, "test.txt"), [
        ("a", "_derivationally_related_form", "c"),   # a training triple
        ("d", "_derivationally_related_form", "a"),   # kept
        ("b", "_derivationally_related_form", "c"),   # reverse (c, r, b)? no: kept
        ("e", "_hypernym", "b"),                      # repeats a validation triple
        ("x", "_hypernym", "b"),                      # x not in training
        ("b", "_hypernym", "c")])                     # reverse (c, _hypernym, b) in training
    plain = derive(bench, wn18, os.path.join(work, "plain"))
    assert {r for _, r, _ in plain["train"]} == {"_hypernym", "_derivationally_related_form", "_has_part"}, plain
    assert len(plain["train"]) == 7, plain["train"]
    assert plain["valid"] == [("e", "_hypernym", "b"), ("c", "_derivationally_related_form", "d")], plain["valid"]
    assert plain["test"] == [("d", "_derivationally_related_form", "a"), ("b", "_derivationally_related_form", "c")], \
        plain["test"]
    kept = derive(bench, wn18, os.path.join(work, "kept"), "--keep-reverse")
    assert kept["test"] == plain["test"] + [("b", "_hypernym", "c")], kept["test"]
    assert kept["valid"] == plain["valid"] + [("b", "_hypernym", "a")], kept["valid"]
    # Validation keeps what test does not.
    mixed = derive(bench, wn18, os.path.join(work, "mixed"), "--keep-reverse-valid")
    assert mixed["valid"] == kept["valid"] and mixed["test"] == plain["test"], mixed
    labelled = derive(bench, wn18, os.path.join(work, "labelled"), "--negatives", "--seed", "4")
    known = set(plain["train"]) | set(plain["valid"]) | set(plain["test"])
    for split in ("valid", "test"):
        rows = labelled[split]
        assert [row[:3] for row in rows[0::2]] == plain[split] and {row[3] for row in rows[0::2]} == {"1"}, rows
        for positive, negative in zip(rows[0::2], rows[1::2]):
            h, r, t, label = negative
            assert label == "-1" and (h, r, t) not in known, negative
            assert (h == positive[0]) != (t == positive[2]), (positive, negative)
            if h != positive[0]:
                assert h in {x for x, s, _ in plain["train"] if s == r}, negative
            else:
                assert t in {y for _, s, y in plain["train"] if s == r}, negative
    assert derive(bench, wn18, os.path.join(work, "again"), "--negatives", "--seed", "4") == labelled


def generate(bench, graph, out, *options):
    subprocess.run([sys.executable, os.path.join(bench, "small_graphs.py"), graph, out, *options],
                   check=True, stdout=subprocess.DEVNULL)
    return {split: read(os.path.join(out, split + ".txt")) for split in ("train", "valid", "test")}


def check_held_out(splits):
    seen = {e for h, _, t in splits["train"] for e in (h, t)}
    every = splits["train"] + splits["valid"] + splits["test"]
    assert len(set(every)) == len(every), "a triple stands twice"
    for h, _, t in splits["valid"] + splits["test"]:
        assert h in seen and t in seen, (h, t)
    return every


def check_family(bench, work):
    splits = generate(bench, "family", os.path.join(work, "family"), "--seed", "5")
    every = set(check_held_out(splits))
    relations = {r for _, r, _ in every}
    assert 24 <= len(relations) <= 30, relations
    assert 90 <= len({e for h, _, t in every for e in (h, t)}) <= 110
    # A father's child is his son or daughter; a husband has a wife; a
    # father's brother is an uncle.
    by = {}
    for h, r, t in every:
        by.setdefault(r, set()).add((h, t))
    for h, t in by["father"] | by["mother"]:
        assert (t, h) in by["son"] | by["daughter"], (h, t)
    for h, t in by["husband"]:
        assert (t, h) in by["wife"], (h, t)
    parent_of = by["father"] | by["mother"]
    for a, p in by["brother"]:
        for p2, c in parent_of:
            if p2 == p:
                assert (a, c) in by["uncle"], (a, c)
    assert generate(bench, "family", os.path.join(work, "family-again"), "--seed", "5") == splits
    assert generate(bench, "family", os.path.join(work, "family-other"), "--seed", "6") != splits


def check_countries(bench, work):
    splits = generate(bench, "countries", os.path.join(work, "countries"), "--seed", "2", "--entities", "12",
                      "--relations", "20")
    every = check_held_out(splits)
    assert len({e for h, _, t in every for e in (h, t)}) == 12
    assert len({r for _, r, _ in every}) == 20
    assert all(h != t for h, _, t in every)
    # Every relation holds for 5 to 35 % of the 132 ordered pairs.
    for r in {r for _, r, _ in every}:
        assert 6 <= sum(1 for _, s, _ in every if s == r) <= 47, r
    assert len(splits["valid"]) > 0 and len(splits["test"]) > 0


def closest_overlap(every):
    """The mean over relations of the Jaccard overlap of its pairs with the
    pairs of the relation most like it."""
    by = {}
    for h, r, t in every:
        by.setdefault(r, set()).add((h, t))
    return sum(max(len(by[r] & by[s]) / len(by[r] | by[s]) for s in by if s != r) for r in by) / len(by)


def check_blocs(bench, work):
    options = ("--seed", "3", "--entities", "12", "--relations", "20")
    splits = generate(bench, "blocs", os.path.join(work, "blocs"), *options)
    every = check_held_out(splits)
    assert len({e for h, _, t in every for e in (h, t)}) == 12
    relations = {r for _, r, _ in every}
    assert len(relations) == 20 and all(h != t for h, _, t in every)
    # Every kind stands among the relations; each holds for 5 to 35 % of the 132 pairs.
    assert {r.rstrip("0123456789") for r in relations} == {"cooperation", "conflict", "trade", "dependence", "power"}
    for r in relations:
        assert 6 <= sum(1 for _, s, _ in every if s == r) <= 47, r
    # Relations that share attributes share pairs: far more than the
    # countries' independent forms of the same counts do.
    independent = check_held_out(generate(bench, "countries", os.path.join(work, "forms"), *options))
    assert closest_overlap(every) > closest_overlap(independent) + 0.2, (closest_overlap(every),
                                                                          closest_overlap(independent))
    # Dependence runs from the richer: never both ways for most pairs.
    for r in (r for r in relations if r.startswith("dependence")):
        pairs = {(h, t) for h, s, t in every if s == r}
        assert sum((t, h) in pairs for h, t in pairs) <= len(pairs) // 4, r
    assert generate(bench, "blocs", os.path.join(work, "blocs-again"), *options) == splits


def main():
    bench = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        check_wordnet(bench, work)
        check_family(bench, work)
        check_countries(bench, work)
        check_blocs(bench, work)
    print("proxy graphs: ok")


if __name__ == "__main__":
    main()
