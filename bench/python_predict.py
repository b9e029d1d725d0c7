#!/usr/bin/env python3
"""Queries per second of the Python module's batch predict against
kgsparse-predict --queries on the same run, and the time to load the run
in each.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_predict.py RUN [QUERIES [THREADS]]

RUN is a run folder (of kgsparse-run); QUERIES (default 100000) random tail
queries, drawn with a fixed seed; THREADS (default: every core) for both.
kgsparse-predict's time includes loading the run and writing its answers
as text; the load time of the tools is that of a one-query run.
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

import kgsparse


def seconds(action):
    start = time.perf_counter()
    result = action()
    return time.perf_counter() - start, result


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    threads = int(sys.argv[3]) if len(sys.argv) > 3 else os.cpu_count()
    predict = os.path.join(kgsparse.TOOLS, "kgsparse-predict")

    load_time, run = seconds(lambda: kgsparse.load(folder))
    rng = np.random.default_rng(1)
    heads = rng.integers(0, len(run.entities), count).astype(np.int32)
    relations = rng.integers(0, len(run.relations), count).astype(np.int32)
    batch_time, _ = seconds(lambda: run.predict_tails_batch(heads, relations, top=10, threads=threads))

    with tempfile.TemporaryDirectory() as work:
        queries = os.path.join(work, "queries.txt")
        with open(queries, "w", encoding="utf-8") as out:
            for h, r in zip(heads, relations):
                out.write("tails\t%s\t%s\n" % (run.entities[h], run.relations[r]))
        one = os.path.join(work, "one.txt")
        with open(one, "w", encoding="utf-8") as out:
            out.write("tails\t%s\t%s\n" % (run.entities[heads[0]], run.relations[relations[0]]))

        def tool(path):
            subprocess.run([predict, "--run", folder, "--queries", path, "--top", "10", "--format", "tsv",
                            "--threads", str(threads)], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

        tool_load, _ = seconds(lambda: tool(one))
        tool_time, _ = seconds(lambda: tool(queries))

    print("run %s: %d entities, %d relations, size %d; %d tail queries, top 10, %d threads"
          % (folder, len(run.entities), len(run.relations), run.size, count, threads))
    print("load:    module %.2f s, kgsparse-predict %.2f s (a one-query run)" % (load_time, tool_load))
    print("queries: module %.0f per s (%.2f s), kgsparse-predict --queries %.0f per s (%.2f s, with load and text)"
          % (count / batch_time, batch_time, count / tool_time, tool_time))


if __name__ == "__main__":
    main()
