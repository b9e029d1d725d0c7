"""What goes into a run from Python is what the caller gave, or refused
with the reason and the triple's place: names never trimmed, split or
merged, DataFrames by column name, ids never wrapped, thread counts that
the system cannot start an error, files of other encodings an Error; a
progress callback that raises stops the run as Ctrl-C does, and standard
error that is no terminal gets the run's lines without its progress."""
import json
import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import kgsparse

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RAW = os.path.join(ROOT, "examples", "wordnet", "raw")
SETTINGS = dict(size=16, epochs=20, save_every=10, init_epochs=20, batches=20, threads=2, patience=0)


def read_split(path):
    with open(path, encoding="utf-8") as lines:
        return [tuple(line.rstrip("\n").split("\t")) for line in lines if line.strip()]


SPLITS = {name: read_split(os.path.join(RAW, name + ".txt")) for name in ("train", "valid", "test")}


@pytest.fixture(scope="module")
def example(tmp_path_factory):
    folder = str(tmp_path_factory.mktemp("inputs") / "run")
    kgsparse.run(output=folder, input=RAW, progress=lambda line: None, **SETTINGS)
    return folder


def with_row(split, n, row):
    """The example's splits with row n of split replaced."""
    splits = {name: list(rows) for name, rows in SPLITS.items()}
    splits[split][n] = row
    return splits


E0, R0, E1 = SPLITS["train"][0]
V = SPLITS["valid"][0]
REFUSED = [
    # (split, row, settings, what the refusal says)
    ("train", (E0 + " ", R0, E1), {}, "train triple 3: the head '%s ' begins or ends with a space" % E0),
    ("train", (" " + E0, R0, E1), {}, "begins or ends with a space"),
    ("train", (E0, R0, E1 + "\r"), {}, "train triple 3: the tail .* holds a carriage return"),
    ("train", (E0, R0 + "\v", E1), {}, "the relation .* holds a vertical tab"),
    ("train", ("\f" + E0, R0, E1), {}, "holds a form feed"),
    ("valid", (V[0], V[1], V[2] + "\t-1"), {}, "valid triple 3: the tail .* holds a tab"),
    ("test", (V[0], V[1], "a\nb"), {}, "test triple 3: the tail .* holds a newline"),
    ("train", (E0, R0, b"caf\xe9"), {}, "train triple 3: the tail b'caf\\\\xe9' is not UTF-8 text"),
    ("train", (E0, R0, "caf\udce9"), {}, "train triple 3: the tail .* is not UTF-8 text"),
    ("train", (E0, R0, float("nan")), {}, "train triple 3: the tail nan is no name"),
    ("train", (E0, R0, "e 1"), {}, "holds spaces; give spaces_to"),
    ("train", (E0, R0), {}, "train triple 3: 2 values; a triple is \\(head, relation, tail\\)$"),
    ("train", (E0, R0, E1, 1), {}, "train triple 3: 4 values"),
    ("valid", V[:3] + (1, 2), {}, "valid triple 3: 5 values"),
    ("valid", V[:3] + (2,), {}, "valid triple 3: the label 2 is neither 1 nor -1"),
    ("train", (E0, R0, "x" * 100000), {}, "train triple 3: the tail is 100000 bytes long"),
    # A name whose spaces the rewriting would turn into another name.
    ("train", None, {"spaces_to": "_"}, None),
]


@pytest.mark.parametrize("split, row, settings, said", REFUSED)
def test_names_go_in_as_given_or_are_refused_with_their_place(tmp_path, split, row, settings, said):
    splits = with_row(split, 3, row)
    if said is None:  # triple 3 names what triple 5 would become
        splits["train"][3] = ("%s_x" % E0, R0, E1)
        splits["train"][5] = ("%s x" % E0, R0, E1)
        said = "train triple 5: the head '%s x' would become '%s_x' with spaces_to='_', which train triple 3 " \
               "names as '%s_x': the two would merge" % (E0, E0, E0)
    with pytest.raises(kgsparse.InputError, match=said):
        kgsparse.run(output=str(tmp_path / "run"), input=splits, progress=lambda line: None,
                     **dict(SETTINGS, **settings))
    assert not (tmp_path / "run").exists()  # refused before any step


def test_what_is_no_sequence_of_triples_is_refused(tmp_path):
    for train, said in ((5, "train: give triples .*, not int"), ("a r b", "train: give triples"),
                        (["a r b"], "train triple 0: 'a r b' is no triple")):
        with pytest.raises(kgsparse.InputError, match=said):
            kgsparse.run(output=str(tmp_path / "run"), train=train, **SETTINGS)


def test_dataframes_are_read_by_column_name(tmp_path):
    lists = kgsparse.run(output=str(tmp_path / "lists"), input=SPLITS, progress=lambda line: None, **SETTINGS)
    frames = {name: pd.DataFrame(rows, columns=["head", "relation", "tail", "label"][:len(rows[0])])
              for name, rows in SPLITS.items()}
    # Columns in another order, and other names with columns=.
    reordered = {name: frame[["tail", "head"] + [c for c in frame.columns if c not in ("head", "tail")]]
                 for name, frame in frames.items()}
    by_name = kgsparse.run(output=str(tmp_path / "frames"), input=reordered, progress=lambda line: None,
                           **SETTINGS)
    renamed = {name: frame.rename(columns={"head": "s", "relation": "p", "tail": "o"})
               for name, frame in frames.items()}
    mapped = kgsparse.run(output=str(tmp_path / "mapped"), input=renamed, progress=lambda line: None,
                          columns={"head": "s", "relation": "p", "tail": "o", "label": "label"}, **SETTINGS)
    for run in (by_name, mapped):
        assert run.entities == lists.entities and run.relations == lists.relations
        assert np.array_equal(run.entity_vectors, lists.entity_vectors)
    for frame, columns, said in (
            (pd.DataFrame(SPLITS["train"]), None, "read by column name, and it has no column 'head'"),
            (renamed["train"], None, "no column 'head', 'relation', 'tail' \\(its columns: 's', 'p', 'o'\\)"),
            (renamed["train"], ("s", "p", "x"), "no column 'x'"),
            (frames["valid"], None, "train: training triples carry no label")):
        with pytest.raises(kgsparse.InputError, match=said):
            kgsparse.run(output=str(tmp_path / "bad"), train=frame, columns=columns, **SETTINGS)


@pytest.mark.parametrize("value", [np.array([2**32 + 5]), np.array([2**32 + 5], dtype=np.uint64),
                                   np.array([2**64 - 1], dtype=np.uint64), np.int64(-1), -1, 2**32 + 5, 2**70,
                                   "count"])
def test_ids_outside_the_run_are_refused_not_wrapped(example, value):
    run = kgsparse.load(example)
    if isinstance(value, str):
        value = len(run.entities)
    shown = str(int(np.asarray(value).reshape(-1)[0]))
    for ask in (lambda: run.score(value, [0], [7]), lambda: run.score(0, 0, value),
                lambda: run.predict_tails(value, 0), lambda: run.predict_heads(0, value),
                lambda: run.predict_tails_batch(value, [0], threads=2)):
        with pytest.raises(kgsparse.InputError, match="entity id %s is outside 0 to %d" % (shown, len(run.entities) - 1)):
            ask()
    with pytest.raises(kgsparse.InputError, match="relation id %s is outside" % shown):
        run.predict_tails(0, value)


def test_ids_that_are_no_integers_say_so(example):
    run = kgsparse.load(example)
    for value in (np.array([0.0]), 0.0, np.array([1.5, 2.0]), True):
        with pytest.raises(kgsparse.InputError, match="entity ids must be integers"):
            run.score(value, 0, 0)
    assert run.score(np.array([5], dtype=np.uint64), [0], [7])[0] == run.score(5, 0, 7)  # in range: as any int
    with pytest.raises(kgsparse.InputError, match="differ in length \\(2, 3, 1\\)"):
        run.score([0, 1], [0, 0, 0], 0)
    with pytest.raises(kgsparse.InputError, match="top must be a whole number"):
        run.predict_tails(0, 0, top=2.5)


def test_thread_counts_are_checked_and_capped_to_the_work(example):
    run = kgsparse.load(example)
    with pytest.raises(kgsparse.InputError, match="threads: 200000 is outside 1 to 1024"):
        run.predict_tails_batch([0, 1], [0, 0], threads=200000)
    one = run.predict_tails_batch([0, 1], [0, 0], top=5, threads=1)
    many = run.predict_tails_batch([0, 1], [0, 0], top=5, threads=1024)  # two queries: no 1024 threads
    assert np.array_equal(one[0], many[0]) and np.array_equal(one[1], many[1])
    # Where the address space leaves room for a few thread stacks only, a
    # batch that would start many is an Error, not an abort of the interpreter.
    script = """
import resource, sys, numpy as np, kgsparse
run = kgsparse.load(sys.argv[1])
with open("/proc/self/statm") as statm:
    used = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + (64 << 20), used + (64 << 20)))
try:
    run.predict_tails_batch(np.arange(1000) % len(run.entities), np.zeros(1000, dtype=int), threads=1000)
    print("answered")
except kgsparse.Error as e:
    print(type(e).__name__, e)
"""
    said = subprocess.run([sys.executable, "-c", script, example], capture_output=True, text=True, timeout=120)
    assert said.returncode == 0, said.stderr[-2000:]
    assert said.stdout.startswith("InputError cannot start thread "), said.stdout


def fnv1a(data):
    h = 14695981039346656037
    for byte in data:
        h = ((h ^ byte) * 1099511628211) % (1 << 64)
    return h


def test_a_run_of_names_that_are_not_utf8_is_a_kgsparse_error(example, tmp_path):
    copy = str(tmp_path / "run")
    shutil.copytree(example, copy)
    # One entity renamed in Latin-1 in every file of the data folder, which
    # the run record then fingerprints as if it had been trained so.
    data = os.path.join(copy, "data")
    with open(os.path.join(data, "entity2id.txt"), "rb") as f:
        first = f.read().split(b"\t", 1)[0]
    record = os.path.join(copy, "model", "run.json")
    with open(record, encoding="utf-8") as f:
        settings = f.read()
    fingerprints = json.loads(settings)
    for name in os.listdir(data):
        path = os.path.join(data, name)
        with open(path, "rb") as f:
            text = f.read()
        text = re.sub(b"(^|(?<=[\t\n]))" + re.escape(first) + b"(?=[\t\n])", b"caf\xe9", text)
        with open(path, "wb") as f:
            f.write(text)
        if "fingerprint " + name in fingerprints:
            settings = settings.replace(fingerprints["fingerprint " + name], "%016x" % fnv1a(text))
    with open(record, "w", encoding="utf-8") as f:
        f.write(settings)
    with pytest.raises(kgsparse.InputError, match="not UTF-8"):
        kgsparse.load(copy)
    shutil.rmtree(copy)
    shutil.copytree(example, copy)
    with open(os.path.join(copy, "model", "run.json"), "w") as f:
        f.write("{ not json")
    with pytest.raises(kgsparse.InputError):
        kgsparse.load(copy)


def test_a_raising_progress_callback_stops_the_run_where_it_goes_on(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    settings = dict(SETTINGS, epochs=100000, save_every=10)

    class Enough(Exception):
        pass

    def enough(line):
        if line.startswith("kgsparse: epoch "):
            raise Enough(line)

    with pytest.raises(Enough, match="^kgsparse: epoch "):
        kgsparse.run(output="run", input=RAW, progress=enough, **settings)
    run = kgsparse.run(output="run", input=RAW, progress=lambda line: None, **dict(settings, epochs=30))
    assert run.settings["last_epoch"] == 29


def test_standard_error_that_is_no_terminal_gets_no_progress_lines(tmp_path):
    script = "import sys, kgsparse; kgsparse.run(output=sys.argv[1], input=sys.argv[2], **%r)" % (SETTINGS,)
    with open(tmp_path / "err.txt", "w") as err:
        subprocess.run([sys.executable, "-c", script, str(tmp_path / "run"), RAW], stderr=err, check=True,
                       timeout=300)
    lines = (tmp_path / "err.txt").read_text().splitlines()
    assert any("[4/5] training" in line for line in lines), lines
    progress = [line for line in lines if line.startswith(("kgsparse: epoch ", "kgsparse-init: epoch "))
                or " of " in line and "test triples" in line]
    assert progress == [], progress[:5]
