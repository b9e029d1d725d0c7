"""The caller's triples as the run takes them: every name checked, none
trimmed, split or merged; DataFrames read by column name. A refusal names
the triple's place in the caller's data."""

import numpy as np

from ._errors import InputError

_WHITESPACE = {"\t": "a tab", "\n": "a newline", "\r": "a carriage return", "\v": "a vertical tab",
               "\f": "a form feed", "\0": "a NUL character"}
_LONGEST_NAME = 99999  # bytes of UTF-8, as the trainer reads names
_LABELS = {"1": "1", "+1": "1", "-1": "-1"}
_PARTS = ("head", "relation", "tail")


def _name(value, where, part, spaces_to):
    """A name of the caller's data as the text the run takes, or InputError
    saying why it is refused: names go in as given, never trimmed or split."""
    if isinstance(value, (bytes, np.bytes_)):
        try:
            value = bytes(value).decode("utf-8")
        except UnicodeDecodeError:
            raise InputError("%s: the %s %r is not UTF-8 text" % (where, part, bytes(value))) from None
    elif isinstance(value, (int, np.integer)) and not isinstance(value, (bool, np.bool_)):
        value = str(int(value))
    elif not isinstance(value, str):
        raise InputError("%s: the %s %r is no name (names are text)" % (where, part, value))
    text = str(value)
    if not text:
        raise InputError("%s: the %s is empty" % (where, part))
    for ch, what in _WHITESPACE.items():
        if ch in text:
            raise InputError("%s: the %s %r holds %s, which would split or end it" % (where, part, text, what))
    if text != text.strip(" "):
        raise InputError("%s: the %s %r begins or ends with a space, which would be trimmed" % (where, part, text))
    if " " in text and spaces_to is None:
        raise InputError("%s: the %s %r holds spaces; give spaces_to=\"_\" to rewrite them" % (where, part, text))
    try:
        size = len(text.encode("utf-8"))
    except UnicodeEncodeError:
        raise InputError("%s: the %s %r is not UTF-8 text" % (where, part, text)) from None
    if size > _LONGEST_NAME:
        raise InputError("%s: the %s is %d bytes long; names are at most %d" % (where, part, size, _LONGEST_NAME))
    return text


def _label(value, where):
    if isinstance(value, (int, np.integer)) and not isinstance(value, (bool, np.bool_)) and int(value) in (1, -1):
        return str(int(value))
    if isinstance(value, str) and value in _LABELS:
        return _LABELS[value]
    raise InputError("%s: the label %r is neither 1 nor -1" % (where, value))


def _frame_columns(frame, split, columns):
    """The columns of a DataFrame that hold head, relation, tail (and the
    label), found by name: the given ones, else those named so."""
    if columns is None:
        names = list(_PARTS) + ["label"]
    elif hasattr(columns, "keys"):
        unknown = set(columns) - set(_PARTS) - {"label"}
        if unknown or not set(_PARTS) <= set(columns):
            raise InputError("columns: a mapping of head, relation, tail (and label) to column names, not %r"
                             % (dict(columns),))
        names = [columns[p] for p in _PARTS] + ([columns["label"]] if "label" in columns else [])
    else:
        names = list(columns)
        if len(names) not in (3, 4):
            raise InputError("columns: the names of the head, relation and tail columns (and the label's), not %r"
                             % (names,))
    if len(names) == 4 and names[3] not in frame.columns:
        names = names[:3]  # a split without labels
    missing = [n for n in names if n not in frame.columns]
    if missing:
        raise InputError("%s: a DataFrame is read by column name, and it has no column %s (its columns: %s); "
                         "name them head, relation and tail, or give columns=(head, relation, tail)"
                         % (split, ", ".join(repr(n) for n in missing), ", ".join(repr(c) for c in frame.columns)))
    if len(names) == 4 and split == "train":
        raise InputError("train: training triples carry no label (the column %r)" % (names[3],))
    return names


def _rows(triples, split, spaces_to, columns):
    """The caller's triples of one split as checked rows of text, each
    refusal naming the triple's place in the caller's data."""
    if hasattr(triples, "itertuples"):
        names = _frame_columns(triples, split, columns)
        source = triples[names].itertuples(index=False, name=None)
    elif isinstance(triples, (str, bytes)):
        raise InputError("%s: give triples (a sequence of (head, relation, tail)), not text" % split)
    else:
        source = triples
    try:
        source = iter(source)
    except TypeError:
        raise InputError("%s: give triples (a sequence of (head, relation, tail)), not %s"
                         % (split, type(triples).__name__)) from None
    rows = []
    for n, row in enumerate(source):
        where = "%s triple %d" % (split, n)
        if isinstance(row, (str, bytes)) or not hasattr(row, "__len__"):
            raise InputError("%s: %r is no triple (head, relation, tail)" % (where, row))
        values = tuple(row)
        if len(values) != 3 and not (split != "train" and len(values) == 4):
            raise InputError("%s: %d values; a triple is (head, relation, tail)%s" % (
                where, len(values), "" if split == "train" else ", with an optional label 1 or -1"))
        text = [_name(v, where, part, spaces_to) for v, part in zip(values, _PARTS)]
        if len(values) == 4:
            text.append(_label(values[3], where))
        rows.append(text)
    return rows


def _check_rewrites(splits, spaces_to):
    """Refuses a name whose spaces rewritten with spaces_to would be another
    name of the data (of entities, or of relations): the two would merge."""
    given = ({}, {})  # per kind: name as the run takes it -> (split, index, name as given)
    for split, rows in splits:
        for n, row in enumerate(rows):
            for part, name in zip(_PARTS, row):
                kind = given[part == "relation"]
                written = name.replace(" ", spaces_to)
                seen = kind.setdefault(written, (split, n, name))
                if seen[2] != name:
                    raise InputError("%s triple %d: the %s %r would become %r with spaces_to=%r, which %s triple %d "
                                     "names as %r: the two would merge" % (
                                         split, n, part, name, written, spaces_to, seen[0], seen[1], seen[2]))
