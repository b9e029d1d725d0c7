"""kgsparse from Python: train a knowledge-graph embedding with sparse
transfer matrices, load a trained run, score triples and rank answers.

    import kgsparse
    run = kgsparse.run(train=[("a", "r", "b"), ...], valid=[...], test=[...], output="my-run")
    run = kgsparse.load("my-run")
    run.predict_tails("paris", "located_in", top=5)   # [(name, distance), ...]
    run.score("paris", "located_in", "france")         # the distance
    run.entity_vectors                                 # NumPy, rows by id

The answers are those of kgsparse-predict, computed by the same code; the
pipeline is kgsparse-run itself, so its run folders are the same bytes.
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import threading

import numpy as np

from . import _core
from ._errors import Error, FileError, InputError, StateError
from ._programs import TOOLS
from ._triples import _check_rewrites, _rows

__all__ = ["Error", "InputError", "StateError", "FileError", "Run", "load", "run", "evaluate"]


# The classes by the kind the programs and the core give their errors.
_ERRORS_BY_KIND = {"file": FileError, "state": StateError}

_core._set_errors(InputError, StateError, FileError)


def _failure(message, kind):
    """The error to raise for a program's or the core's failure of kind."""
    return _ERRORS_BY_KIND.get(kind, InputError)(message)


def _kind_file():
    """A fresh file for the kind of a program's error, and the environment
    variable that names it to the program."""
    handle, path = tempfile.mkstemp(prefix="kgsparse-kind-")
    os.close(handle)
    return path


def _read_kind(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return ""
    finally:
        try:
            os.unlink(path)
        except OSError:
            pass


def _program(name):
    folder = os.environ.get("KGSPARSE_TOOLS", TOOLS)
    return os.path.join(folder, name)


class Run:
    """A trained run folder, one of its models loaded (the evaluation's best
    unless an epoch is given).

    entities, relations: names in id order. entity_vectors (entities x size),
    relation_vectors (relations x size), A_h and A_t (relations x size x size,
    A[r, k, i] the entry that carries entity component k into relation
    component i, so that a projection is e @ A[r] over the entries the
    pattern lists): read-only NumPy views of the loaded tables, not copies.
    settings: the run's run.json; evaluation: its evaluation.json, or {};
    epoch: the epoch loaded (-1: the start vectors).
    """

    def __init__(self, folder, epoch=None):
        folder = os.fspath(folder)
        try:
            self._open(folder, epoch)
        except Error:
            raise
        except UnicodeError as bad:
            raise InputError("%s: the run's files hold text that is not UTF-8 (%s)" % (folder, bad)) from None
        except ValueError as bad:  # a run.json or evaluation.json that is no JSON, an epoch that is no number
            raise InputError("%s: %s" % (folder, bad)) from None
        except OSError as bad:
            raise FileError("%s: cannot read: %s" % (bad.filename or folder, bad.strerror or bad)) from None

    def _open(self, folder, epoch):
        self._core = _core.OpenRun(folder, -1 if epoch is None else _whole(epoch, "epoch"))
        self.entities = list(self._core.entities)
        self.relations = list(self._core.relations)
        self._entity_ids = {name: n for n, name in enumerate(self.entities)}
        self._relation_ids = {name: n for n, name in enumerate(self.relations)}
        self.folder = self._core.folder
        with open(os.path.join(self.folder, "run.json"), encoding="utf-8") as record:
            self.settings = json.load(record)
        evaluation = os.path.join(os.path.dirname(os.path.abspath(self.folder)), "evaluation", "evaluation.json")
        self.evaluation = {}
        if os.path.basename(os.path.abspath(self.folder)) == "model" and os.path.exists(evaluation):
            with open(evaluation, encoding="utf-8") as report:
                self.evaluation = json.load(report)

    epoch = property(lambda self: self._core.epoch)
    size = property(lambda self: self._core.size)
    entity_vectors = property(lambda self: self._core.entity_vectors)
    relation_vectors = property(lambda self: self._core.relation_vectors)
    A_h = property(lambda self: self._core.A_h)
    A_t = property(lambda self: self._core.A_t)

    def __repr__(self):
        return "<kgsparse.Run %s: %d entities, %d relations, size %d, %s>" % (
            self.folder, len(self.entities), len(self.relations), self.size,
            "the start vectors" if self.epoch < 0 else "epoch %d" % self.epoch)

    def _ids(self, values, names, what):
        """Names or ids, a scalar or a sequence, as an array of ids; an id
        outside the run's, or one that is no integer, is refused, never
        wrapped or read as a name."""
        try:
            array = np.asarray(values)
        except ValueError as bad:
            raise InputError("%s: %s" % (what, bad)) from None
        scalar = array.ndim == 0
        array = array.reshape(-1)
        kind = array.dtype.kind
        if kind in "iu":
            _check_range(array, len(names), what)
            return array.astype(np.int32), scalar
        if kind in "fcb":
            raise InputError("%s ids must be integers, not %s values such as %r (or give names)"
                             % (what, array.dtype, array[0].item() if len(array) else None))
        ids = np.empty(len(array), dtype=np.int32)
        for n, v in enumerate(array):
            ids[n] = self._id(v, names, what)
        return ids, scalar

    def _id(self, value, names, what):
        """One name or id of an array of mixed values."""
        if isinstance(value, (bool, np.bool_, float, np.floating)):
            raise InputError("%s ids must be integers, not %r (or give names)" % (what, value))
        if isinstance(value, (int, np.integer)):
            _check_range(np.array([int(value)], dtype=object), len(names), what)
            return int(value)
        if isinstance(value, (bytes, np.bytes_)):
            try:
                value = bytes(value).decode("utf-8")
            except UnicodeDecodeError:
                raise InputError("%s %r: not UTF-8 text, so no %s of the run" % (what, value, what)) from None
        if not isinstance(value, str):
            raise InputError("%s %r: no name nor id of the run's data" % (what, value))
        try:
            return names[value]
        except KeyError:
            raise InputError("%s %r: no such %s in the run's data" % (what, value, what)) from None

    def score(self, heads, relations, tails, labels=False):
        """The distances of triples (names or ids, scalars or arrays): low
        for true triples. With labels, also the evaluation's labels: 1 up
        to the relation's threshold, -1 above, 0 without validation data."""
        h, scalar = self._ids(heads, self._entity_ids, "entity")
        r, _ = self._ids(relations, self._relation_ids, "relation")
        t, _ = self._ids(tails, self._entity_ids, "entity")
        h, r, t = _broadcast(h, r, t)
        h, r, t = (np.ascontiguousarray(x, dtype=np.int32) for x in (h, r, t))
        d = self._core.distances(h, r, t)
        if not labels:
            return float(d[0]) if scalar else d
        l = self._core.labels(r, d)
        return (float(d[0]), int(l[0])) if scalar else (d, l)

    def _answer(self, head, relation, tail, top, filtered, no_self, threads):
        """The top tails of (head, relation, ?) when tail is None, else the
        top heads of (?, relation, tail)."""
        tails = tail is None
        e, scalar = self._ids(head if tails else tail, self._entity_ids, "entity")
        r, _ = self._ids(relation, self._relation_ids, "relation")
        e, r = _broadcast(e, r)
        e, r = (np.ascontiguousarray(x, dtype=np.int32) for x in (e, r))
        threads = min(os.cpu_count() or 1, _MOST_THREADS) if threads is None else _whole(threads, "threads")
        if not 1 <= threads <= _MOST_THREADS:
            raise InputError("threads: %d is outside 1 to %d" % (threads, _MOST_THREADS))
        top = _whole(top, "top")
        if top < 0:
            raise InputError("top must be at least 0")
        top = min(top, len(self.entities))  # no query has more answers
        if tails:
            ids, distances = self._core.tails_of(e, r, top, not filtered, bool(no_self), threads)
        else:
            ids, distances = self._core.heads_of(r, e, top, not filtered, bool(no_self), threads)
        return ids, distances, scalar

    def _named(self, ids, distances):
        return [(self.entities[i], float(d)) for i, d in zip(ids, distances) if i >= 0]

    def predict_tails(self, head, relation, top=10, filtered=True, no_self=False):
        """The top tails of (head, relation, ?) as (name, distance) pairs, known
        triples of train, valid and test left out unless filtered is False."""
        ids, distances, _ = self._answer(head, relation, None, top, filtered, no_self, 1)
        return self._named(ids[0], distances[0])

    def predict_heads(self, relation, tail, top=10, filtered=True, no_self=False):
        """The top heads of (?, relation, tail), as predict_tails."""
        ids, distances, _ = self._answer(None, relation, tail, top, filtered, no_self, 1)
        return self._named(ids[0], distances[0])

    def predict_tails_batch(self, heads, relations, top=10, filtered=True, no_self=False, threads=None):
        """The top tails of many queries at once, on threads (all cores unless
        given), without the interpreter's lock: two arrays of queries x top,
        the entity ids (-1 past the last answer) and their distances (NaN)."""
        ids, distances, _ = self._answer(heads, relations, None, top, filtered, no_self, threads)
        return ids, distances

    def predict_heads_batch(self, relations, tails, top=10, filtered=True, no_self=False, threads=None):
        """The top heads of many queries at once, as predict_tails_batch."""
        ids, distances, _ = self._answer(None, relations, tails, top, filtered, no_self, threads)
        return ids, distances


_MOST_THREADS = 1024  # as kgsparse-predict's --threads


def _whole(value, what):
    """An integer setting, or InputError."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise InputError("%s must be a whole number, not %r" % (what, value))
    return int(value)


def _broadcast(*arrays):
    """The arrays of a query at one length, or InputError."""
    try:
        return np.broadcast_arrays(*arrays)
    except ValueError:
        raise InputError("the arrays of the query differ in length (%s), and none is of length 1"
                         % ", ".join(str(len(a)) for a in arrays)) from None


def _check_range(array, count, what):
    """Refuses ids outside 0 to count - 1 (of any integer type and size)."""
    if len(array) == 0:
        return
    low, high = array.min(), array.max()
    if low < 0 or high >= count:
        bad = low if low < 0 else high
        raise InputError("%s id %d is outside 0 to %d" % (what, int(bad), count - 1))


def load(folder, epoch=None):
    """Loads a run folder (of kgsparse-run, or the trainer's own output
    folder): the evaluation's best model, or the given epoch."""
    return Run(folder, epoch)


def _write_split(path, rows):
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        for row in rows:
            out.write("\t".join(row) + "\n")


def _option(name, value):
    flag = "--" + name.replace("_", "-")
    if value is True:
        return [flag]
    if value is False or value is None:
        return []
    return [flag, str(value)]


def _follow(stream, progress):
    """Passes the run's lines (its steps' progress lines included) to progress."""
    pending = b""
    while True:
        chunk = stream.read1(65536) if hasattr(stream, "read1") else stream.read(65536)
        if not chunk:
            break
        pending += chunk
        parts = pending.replace(b"\r", b"\n").split(b"\n")
        pending = parts.pop()
        for part in parts:
            line = part.replace(b"\x1b[K", b"").decode("utf-8", "replace").strip()
            if line:
                progress(line)
    if pending.strip():
        progress(pending.decode("utf-8", "replace").strip())


def run(output, input=None, train=None, valid=None, test=None, progress=None, columns=None, **settings):
    """Runs the whole pipeline (kgsparse-run) into the run folder output and
    returns the loaded run.

    input: a folder of labelled triples, or a mapping of "train", "valid"
    and "test" to triples; or train, valid and test given apart. Triples
    are sequences of (head, relation, tail) names (valid and test may add a
    label 1 or -1), or pandas DataFrames read by column name: head,
    relation, tail (and label), or the columns that columns names, as
    (head, relation, tail[, label]) or a mapping of those words to column
    names. Names go in as given: one that a file of triples could not hold
    as it stands (a tab, a line break, a space at either end, a space
    without spaces_to, text that is not UTF-8) is refused, naming the
    triple's split and place, and so is a name that spaces_to would make
    another's. settings: the options of kgsparse-run by name (epochs=400,
    size=50, init_epochs=200, shared=True, spaces_to="_", ...);
    search="30m" (or a number of trials) chooses the settings on the
    validation split first, search_space="FILE" from a space of one's own
    (docs/search.md). progress:
    called with each line the run says (its steps and their progress); by
    default the run's lines go to standard error, its progress lines only
    when that is a terminal. A run that stops (Ctrl-C raises
    KeyboardInterrupt once it has stopped; a progress callback that raises
    stops it the same way, and its exception is raised) goes on where it
    stopped when called again the same way.
    """
    if hasattr(input, "keys"):
        unknown = set(input) - {"train", "valid", "test"}
        if unknown:
            raise InputError("input: unknown splits %s (train, valid, test)" % ", ".join(sorted(unknown)))
        train, valid, test, input = input.get("train"), input.get("valid"), input.get("test"), None
    if (input is None) == (train is None):
        raise InputError("give input (a folder of triples) or train (the triples), not both")
    splits = []
    if train is not None:
        spaces_to = settings.get("spaces_to") or None
        for split, triples in (("train", train), ("valid", valid), ("test", test)):
            if triples is not None:
                splits.append((split, _rows(triples, split, spaces_to, columns)))
        if spaces_to is not None:
            _check_rewrites(splits, spaces_to)
    elif columns is not None:
        raise InputError("columns: for DataFrames of triples, not for a folder of files")
    with tempfile.TemporaryDirectory(prefix="kgsparse-input-") as folder:
        if train is not None:
            input = folder
            for split, rows in splits:
                _write_split(os.path.join(folder, split + ".txt"), rows)
        command = [_program("kgsparse-run"), "--input", os.fspath(input), "--output", os.fspath(output)]
        for name, value in settings.items():
            command += _option(name, value)
        # Triples given in memory have no header line, whatever their first looks like.
        if train is not None and not {"header", "no_header"} & set(settings):
            command.append("--no-header")
        _run_program(command, progress)
    return load(output)


def _run_program(command, progress):
    """Runs a kgsparse program to its end; Ctrl-C stops it where it can go on
    and then raises KeyboardInterrupt; a failure raises Error with its
    message."""
    env = dict(os.environ)
    kind_path = _kind_file()
    env[_core.ERROR_KIND_VARIABLE] = kind_path
    env.pop("KGSPARSE_PROGRESS_FD", None)
    lines = []
    failed = []  # the exception of the progress callback, which stops the run
    children = []

    def keep(line):
        lines.append(line)
        del lines[:-20]
        if failed:
            return  # the run is stopping; its lines are read, so that it never waits on them
        if progress is None:
            sys.stderr.write(line + "\n")
            return
        try:
            progress(line)
        except BaseException as error:
            failed.append(error)
            try:
                children[0].send_signal(signal.SIGINT)
            except ProcessLookupError:
                pass

    if progress is not None or not sys.stderr.isatty():
        # The run's lines come through a pipe: to progress, or to this
        # interpreter's standard error (a notebook's, say); the progress
        # lines too only for a callback, as on the command line they go
        # only to a terminal.
        read_end, write_end = os.pipe()
        if progress is not None:
            env["KGSPARSE_PROGRESS_FD"] = str(write_end)
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=write_end, env=env,
                                 pass_fds=(write_end,), start_new_session=True)
        children.append(child)
        os.close(write_end)
        reader = threading.Thread(target=_follow, args=(os.fdopen(read_end, "rb"), keep), daemon=True)
        reader.start()
    else:
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL, start_new_session=True)
        reader = None
    try:
        while True:
            try:
                status = child.wait(timeout=0.2)
                break
            except subprocess.TimeoutExpired:
                continue
    except KeyboardInterrupt:
        child.send_signal(signal.SIGINT)
        child.wait()
        if reader is not None:
            reader.join()
        raise
    if reader is not None:
        reader.join()
    if failed:
        _read_kind(kind_path)
        raise failed[0]
    if status != 0:
        errors = [line for line in lines if ": error: " in line]
        message = errors[-1].split(": error: ", 1)[1] if errors else "%s failed (status %d)" % (command[0], status)
        raise _failure(message, _read_kind(kind_path))
    _read_kind(kind_path)


def evaluate(run, no_link=False, threads=None, select=None, record=False):
    """The evaluation of a run's saved epochs and start vectors, as a dict
    (the JSON report of kgsparse-eval). The run is left as it is unless
    record is true: then its choice becomes the run's, the model that
    load, predict and export serve, and its evaluation files say so."""
    folder = run.folder if isinstance(run, Run) else os.fspath(run)
    command = [_program("kgsparse-eval"), "--run", folder, "--start", "--json"]
    command += _option("no_link", no_link) + _option("threads", threads) + _option("select", select)
    command += _option("record", record)
    kind_path = _kind_file()
    done = subprocess.run(command, capture_output=True, env=dict(os.environ, **{_core.ERROR_KIND_VARIABLE: kind_path}))
    kind = _read_kind(kind_path)
    if done.returncode != 0:
        said = done.stderr.decode("utf-8", "replace").strip().splitlines()
        errors = [line for line in said if ": error: " in line]
        message = errors[-1].split(": error: ", 1)[1] if errors else "kgsparse-eval failed"
        raise _failure(message, kind)
    try:
        return json.loads(done.stdout.decode("utf-8"))
    except ValueError as bad:  # text that is not UTF-8, or no JSON
        raise InputError("%s: the evaluation's report cannot be read: %s" % (folder, bad)) from None
