#!/usr/bin/env python3
"""The benchmark derivation on a small WordNet fixture: the splits are
disjoint, every valid and test entity is seen in training, no test triple
has its inverse in training (nor a validation triple, with
--non-trivial-valid), and every negative keeps the relation and the
position of an entity that stands there elsewhere, and is no known triple."""
import os
import subprocess
import sys
import tempfile

script = sys.argv[1]
INVERSE = {"@": "~", "%p": "#p", "#p": "%p", "%m": "#m", "#m": "%m", "&": "&"}


def fixture(folder):
    # 60 noun synsets: a hypernym chain, part-of pairs both ways, similar-to pairs.
    pointers = {n: [] for n in range(60)}
    for n in range(1, 60):
        pointers[n].append(("@", (n - 1) // 2))
    for n in range(0, 58, 3):
        pointers[n].append(("%p", n + 2))
        pointers[n + 2].append(("#p", n))
        pointers[n].append(("%m", n + 1))
        pointers[n + 1].append(("#m", n))
    for n in range(0, 59, 5):
        pointers[n].append(("&", n + 1))
    offset = lambda n: "%08d" % (1000 + n)
    with open(os.path.join(folder, "data.noun"), "w") as f:
        f.write("  header line\n")
        for n in range(60):
            ptrs = " ".join("%s %s n 0000" % (sym, offset(t)) for sym, t in pointers[n])
            f.write("%s 03 n 01 word%d 0 %03d %s | gloss\n" % (offset(n), n, len(pointers[n]), ptrs))
    for name in ("data.verb", "data.adj", "data.adv"):
        open(os.path.join(folder, name), "w").close()


def rows(path):
    with open(path) as f:
        return [tuple(line.rstrip("\n").split("\t")) for line in f]


INVERSES = {"_has_part": "_part_of", "_part_of": "_has_part", "_member_meronym": "_member_holonym",
            "_member_holonym": "_member_meronym", "_similar_to": "_similar_to"}


def check(folder, options):
    """The failures of one derivation, and its number of validation
    triples whose inverse is in training."""
    out = os.path.join(folder, "out" + "".join(options))
    subprocess.run([sys.executable, script, "--wordnet", folder, "--benchmark", "--valid-size", "15",
                    "--test-size", "20"] + options + [out], check=True, stderr=subprocess.DEVNULL)
    train = set(rows(os.path.join(out, "train.txt")))
    valid, test = rows(os.path.join(out, "valid.txt")), rows(os.path.join(out, "test.txt"))
    positives = lambda part: {r[:3] for r in part if r[3] == "1"}
    known = train | positives(valid) | positives(test)
    failures = []
    if not valid or not test:
        failures.append("empty split")
    if train & positives(valid) or train & positives(test) or positives(valid) & positives(test):
        failures.append("splits overlap")
    seen = {e for h, _, t in train for e in (h, t)}
    if any(h not in seen or t not in seen for h, _, t in positives(valid) | positives(test)):
        failures.append("a held-out entity unseen in training")
    trivial = lambda part: [x for x in positives(part) if x[1] in INVERSES and (x[2], INVERSES[x[1]], x[0]) in train]
    if trivial(test):
        failures.append("a test triple's inverse is in training")
    heads = {(r, h) for h, r, _ in known}
    tails = {(r, t) for _, r, t in known}
    for part in (valid, test):
        for n in range(0, len(part), 2):
            positive, negative = part[n], part[n + 1]
            if positive[3] != "1" or negative[3] != "-1" or negative[1] != positive[1]:
                failures.append("not a positive and its negative: %s %s" % (positive, negative))
            elif negative[:3] in known:
                failures.append("a negative is a known triple: %s" % (negative,))
            elif negative[0] != positive[0] and (negative[1], negative[0]) not in heads:
                failures.append("a negative head never stands as a head of its relation: %s" % (negative,))
            elif negative[2] != positive[2] and (negative[1], negative[2]) not in tails:
                failures.append("a negative tail never stands as a tail of its relation: %s" % (negative,))
    return ["%s: %s" % (" ".join(options) or "default", f) for f in failures], len(trivial(valid))


with tempfile.TemporaryDirectory() as folder:
    fixture(folder)
    failures, trivial_valid = check(folder, [])
    # Without the option the validation split may hold such triples; the
    # fixture gives it some, so that the option is seen to remove them.
    if trivial_valid == 0:
        failures.append("default: no validation triple with its inverse in training")
    more, trivial_valid = check(folder, ["--non-trivial-valid"])
    failures += more
    if trivial_valid:
        failures.append("--non-trivial-valid: %d validation triples with their inverse in training" % trivial_valid)
    print("\n".join(failures) if failures else "1 passed, 0 failed")
    sys.exit(1 if failures else 0)
