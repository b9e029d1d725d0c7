"""The Python module against the command-line tools on the same runs: the
arrays against the epoch files, scores and answers against kgsparse-predict,
a pipeline from in-memory triples against kgsparse-run, errors, threads."""
import json
import os
import signal
import subprocess
import sys

import numpy as np
import pytest

import kgsparse

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RAW = os.path.join(ROOT, "examples", "wordnet", "raw")
TOOLS = os.environ.get("KGSPARSE_TOOLS", kgsparse.TOOLS)
SETTINGS = dict(size=16, epochs=20, save_every=10, init_epochs=20, batches=20, threads=2, patience=0)
CONSOLES = {"import.txt", "patterns.txt", "init.txt", "judge.txt", "evaluate.txt", "train.err", "times.txt"}


def cli(*args):
    return subprocess.run([os.path.join(TOOLS, args[0])] + list(args[1:]), capture_output=True, text=True, check=True)


def run_command(output, input):
    command = ["kgsparse-run", "--input", input, "--output", output]
    for name, value in SETTINGS.items():
        command += ["--" + name.replace("_", "-"), str(value)]
    return cli(*command)


@pytest.fixture(scope="module")
def example(tmp_path_factory):
    folder = str(tmp_path_factory.mktemp("example") / "run")
    run_command(folder, RAW)
    return folder


def read_split(path):
    with open(path, encoding="utf-8") as lines:
        return [tuple(line.rstrip("\n").split("\t")) for line in lines if line.strip()]


def files_of(folder):
    found = {}
    for base, _, names in os.walk(folder):
        for name in names:
            if os.path.basename(base) == "logs" and name in CONSOLES:
                continue
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def test_arrays_are_the_epoch_files_without_a_copy(example):
    run = kgsparse.load(example)
    model = os.path.join(example, "model")
    assert run.epoch >= 0 and run.settings["size"] == 16 and run.evaluation
    for array, stem, shape in ((run.entity_vectors, "entity2vec", (len(run.entities), 16)),
                               (run.relation_vectors, "relation2vec", (len(run.relations), 16)),
                               (run.A_h, "A_h", (len(run.relations), 16, 16)),
                               (run.A_t, "A_t", (len(run.relations), 16, 16))):
        assert array.shape == shape and array.dtype == np.float64
        assert not array.flags.owndata and not array.flags.writeable  # a view of the loaded table
        name = "%s.%s%d" % (stem, run.settings["method"], run.epoch)
        text = np.loadtxt(os.path.join(model, name)).reshape(shape)
        assert np.array_equal(array, text)
    with open(os.path.join(example, "data", "entity2id.txt"), encoding="utf-8") as ids:
        assert run.entities == [line.split("\t")[0] for line in ids.read().splitlines()]


def test_scores_and_answers_are_those_of_kgsparse_predict(example):
    run = kgsparse.load(example)
    test = read_split(os.path.join(example, "data", "test.txt"))[:40]
    queries = os.path.join(os.path.dirname(example), "triples.txt")
    with open(queries, "w", encoding="utf-8") as out:
        out.writelines("%s\t%s\t%s\n" % t[:3] for t in test)
    said = [line.split("\t") for line in cli("kgsparse-predict", "--run", example, "--format", "tsv", "score",
                                             queries).stdout.splitlines()][1:]  # after the header
    distances, labels = run.score([t[0] for t in test], [t[1] for t in test], [t[2] for t in test], labels=True)
    assert ["%.6f" % d for d in distances] == [row[3] for row in said]
    assert [str(l) for l in labels] == [row[4] for row in said]
    assert run.score(test[0][0], test[0][1], test[0][2]) == distances[0]
    h, r = test[0][0], test[0][1]
    for filtered, extra in ((True, []), (False, ["--raw"])):
        rows = cli("kgsparse-predict", "--run", example, "--format", "tsv", "--top", "7", *extra, "tails", h,
                   r).stdout.splitlines()
        mine = run.predict_tails(h, r, top=7, filtered=filtered)
        assert [(name, "%.6f" % d) for name, d in mine] == [(row.split("\t")[3], row.split("\t")[5]) for row in rows]
    t = test[1][2]
    rows = cli("kgsparse-predict", "--run", example, "--format", "tsv", "--top", "5", "heads", test[1][1],
               t).stdout.splitlines()
    assert [n for n, _ in run.predict_heads(test[1][1], t, top=5)] == [row.split("\t")[1] for row in rows]


def test_a_batch_gives_the_same_answers_on_one_thread_and_many(example):
    run = kgsparse.load(example)
    rng = np.random.default_rng(3)
    heads = rng.integers(0, len(run.entities), 100_000).astype(np.int32)
    relations = rng.integers(0, len(run.relations), 100_000).astype(np.int32)
    one = run.predict_tails_batch(heads, relations, top=5, threads=1)
    many = run.predict_tails_batch(heads, relations, top=5, threads=8)
    assert np.array_equal(one[0], many[0]) and np.array_equal(one[1], many[1])
    single = run.predict_tails(int(heads[17]), int(relations[17]), top=5)
    assert [run.entities[i] for i in one[0][17]] == [n for n, _ in single]


def test_the_pipeline_from_triples_in_memory_is_kgsparse_run(tmp_path, monkeypatch):
    splits = {name: read_split(os.path.join(RAW, name + ".txt")) for name in ("train", "valid", "test")}
    lines = []
    # Both runs in a folder "run" of their own, as the checkpoint names its data folder.
    (tmp_path / "python").mkdir()
    monkeypatch.chdir(tmp_path / "python")
    run = kgsparse.run(output="run", input=splits, progress=lines.append, **SETTINGS)
    assert any("[4/5] training" in line for line in lines)
    assert any(line.startswith("kgsparse: epoch ") for line in lines)  # the trainer's progress line
    (tmp_path / "cli").mkdir()
    monkeypatch.chdir(tmp_path / "cli")
    run_command("run", RAW)
    assert files_of(str(tmp_path / "python" / "run")) == files_of(str(tmp_path / "cli" / "run"))
    assert run.entities == kgsparse.load(str(tmp_path / "cli" / "run")).entities
    figures = kgsparse.evaluate(run)
    assert figures["epochs"] and figures["best"]


def test_triples_in_memory_are_never_taken_for_a_header(tmp_path):
    splits = {name: read_split(os.path.join(RAW, name + ".txt")) for name in ("train", "valid", "test")}
    # A first triple whose names stand nowhere else, as a header's would.
    splits["train"].insert(0, ("lonely_head", "lonely_relation", "lonely_tail"))
    run = kgsparse.run(output=str(tmp_path / "run"), input=splits, **SETTINGS)
    assert "lonely_relation" in run.relations and "lonely_head" in run.entities


def test_bad_input_raises_the_tools_messages(example, tmp_path):
    run = kgsparse.load(example)
    with pytest.raises(kgsparse.InputError, match="no such entity") as refused:
        run.score("no-such-synset", run.relations[0], run.entities[0])
    assert isinstance(refused.value, ValueError) and isinstance(refused.value, kgsparse.Error)
    with pytest.raises(kgsparse.InputError, match="outside 0 to"):
        run.score(10**6, 0, 0)
    assert len(run.predict_tails(0, 0, top=10**9, filtered=False)) == len(run.entities)  # top beyond the entities
    with pytest.raises(kgsparse.FileError, match="run.json: cannot open") as missing:
        kgsparse.load(str(tmp_path / "nothing"))
    assert isinstance(missing.value, OSError)
    with pytest.raises(kgsparse.InputError, match="--size"):
        kgsparse.run(output=str(tmp_path / "bad"), input=RAW, size="abc")
    with pytest.raises(kgsparse.InputError, match="not both"):
        kgsparse.run(output=str(tmp_path / "bad"))


def test_errors_are_raised_by_their_kind(tmp_path):
    # A step's failure keeps the step's kind through kgsparse-run.
    with pytest.raises(kgsparse.FileError, match="train.txt: cannot open") as missing:
        kgsparse.run(output=str(tmp_path / "run"), input=str(tmp_path / "missing"))
    assert isinstance(missing.value, OSError)
    assert issubclass(kgsparse.StateError, kgsparse.InputError)


def test_ctrl_c_stops_the_run_where_it_goes_on(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    settings = dict(SETTINGS, epochs=100000, save_every=10)
    lines = []
    sent = []

    # One Ctrl-C, at the first epoch line: the epochs that the trainer still
    # says before it stops must not send more, which could land after the
    # call has returned.
    def interrupt_once_training(line):
        lines.append(line)
        if line.startswith("kgsparse: epoch ") and not sent:
            sent.append(line)
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        kgsparse.run(output="run", input=RAW, progress=interrupt_once_training, **settings)
    assert any("continue with:" in line for line in lines), lines[-5:]
    # The trainer stops at a checkpoint some epochs after the signal, more of
    # them on a busy machine, or the run stops before the trainer has saved
    # any (the signal can land while an earlier step still runs); the same
    # call goes on from there, here to a shorter end 20 epochs on.
    record_path = os.path.join("run", "model", "run.json")
    stopped = -1
    if os.path.exists(record_path):
        with open(record_path) as record:
            stopped = json.load(record)["last_epoch"]
    assert -1 <= stopped < 100000 - 1
    run = kgsparse.run(output="run", input=RAW, progress=lambda line: None, **dict(settings, epochs=stopped + 21))
    assert run.settings["last_epoch"] == stopped + 20


def test_the_installed_module_runs_the_installed_programs(example, tmp_path):
    build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(kgsparse.__file__))))
    subprocess.run(["cmake", "--install", build, "--prefix", str(tmp_path)], check=True, capture_output=True)
    site = [base for base, dirs, _ in os.walk(tmp_path / "lib") if "kgsparse" in dirs]
    assert len(site) == 1
    env = dict(os.environ, PYTHONPATH=site[0])
    env.pop("KGSPARSE_TOOLS", None)
    said = subprocess.run([sys.executable, "-c", "import kgsparse, sys; print(kgsparse.TOOLS); "
                           "print(len(kgsparse.load(sys.argv[1]).entities))", example],
                          env=env, capture_output=True, text=True, check=True).stdout.split()
    assert said[0] == str(tmp_path / "bin") and os.path.exists(os.path.join(said[0], "kgsparse-run"))
    assert int(said[1]) == len(kgsparse.load(example).entities)


def test_an_evaluation_leaves_the_run_as_it_is_unless_it_records(example, tmp_path):
    import json
    import shutil
    folder = str(tmp_path / "run")
    shutil.copytree(example, folder)
    before = files_of(folder)
    figures = kgsparse.evaluate(folder, select="accuracy", no_link=True)
    assert figures["selected_by"] == "accuracy"
    assert files_of(folder) == before
    assert kgsparse.load(folder).epoch == kgsparse.load(example).epoch
    recorded = kgsparse.evaluate(folder, select="accuracy", no_link=True, record=True)
    with open(os.path.join(folder, "model", "run.json"), encoding="utf-8") as f:
        record = json.load(f)
    assert record["selected_by"] == "accuracy" and record["best_model"] == recorded["best"]
    with open(os.path.join(folder, "evaluation", "evaluation.json"), encoding="utf-8") as f:
        assert json.load(f)["best"] == recorded["best"]
    assert kgsparse.load(folder).epoch == record["best_epoch"]


def test_a_search_from_python_is_that_of_kgsparse_run(tmp_path, monkeypatch):
    space = tmp_path / "space.txt"
    space.write_text("margin 2 4 6\n")
    settings = dict(SETTINGS, search="3", search_space=str(space))
    (tmp_path / "python").mkdir()
    monkeypatch.chdir(tmp_path / "python")
    run = kgsparse.run(output="run", input=RAW, progress=lambda line: None, **settings)
    (tmp_path / "cli").mkdir()
    monkeypatch.chdir(tmp_path / "cli")
    command = ["kgsparse-run", "--input", RAW, "--output", "run"]
    for name, value in settings.items():
        command += ["--" + name.replace("_", "-"), str(value)]
    cli(*command)

    def chosen(folder):
        with open(os.path.join(folder, "search", "trials.csv")) as table:
            rows = [line.split(",") for line in table.read().splitlines()]
        seconds = rows[0].index("seconds")
        return [row[:seconds] + row[seconds + 1:] for row in rows], open(os.path.join(folder, "search", "report.txt")).read()

    python_rows, python_report = chosen(str(tmp_path / "python" / "run"))
    assert len(python_rows) == 4  # the header and three trials
    assert (python_rows, python_report) == chosen(str(tmp_path / "cli" / "run"))
    with open(os.path.join(str(tmp_path / "python" / "run"), "model", "run.json")) as record:
        chosen_settings = json.load(record)
    assert chosen_settings["search trials"] == 3
    assert chosen_settings["search margin"] in ("2", "4", "6")
    assert run.entities == kgsparse.load(str(tmp_path / "cli" / "run")).entities
