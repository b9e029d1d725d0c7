#!/usr/bin/env python3
"""Fails on an include that points up a layer.

The layers, from the bottom: src/util, src/loading, src/model, src/driver,
tools/common, tools/eval, then each other tool folder and the Python
module's python/. A file may include files of its own folder and of the
layers below its own; the folders of the top layer include none of each
other.

    check_includes.py ROOT        checks the tree at ROOT
    check_includes.py --self-test checks that a planted upward include fails
"""
import os
import re
import sys
import tempfile

LAYERS = ["src/util", "src/loading", "src/model", "src/driver", "tools/common", "tools/eval"]
TOOLS_TOP = len(LAYERS)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(root, path):
    """The layer folder of a file or include path under root, or None."""
    rel = os.path.relpath(path, root).replace(os.sep, "/")
    for folder in LAYERS:
        if rel.startswith(folder + "/"):
            return folder
    if rel.startswith("tools/"):
        return "/".join(rel.split("/")[:2])
    if rel.startswith("python/"):
        return "python"
    return None


def rank(folder):
    return LAYERS.index(folder) if folder in LAYERS else TOOLS_TOP


def resolve(root, include):
    """The file an include names: src/ and tools/ are the include folders."""
    for base in ("src", "tools"):
        candidate = os.path.join(root, base, include)
        if os.path.exists(candidate):
            return candidate
    return None


def upward_includes(root):
    found = []
    for base in ("src", "tools", "python"):
        for folder, _, names in os.walk(os.path.join(root, base)):
            for name in sorted(names):
                if not name.endswith((".h", ".cc")):
                    continue
                path = os.path.join(folder, name)
                mine = folder_of(root, path)
                if mine is None:
                    continue
                with open(path, encoding="utf-8") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = resolve(root, match.group(1))
                        theirs = folder_of(root, target) if target else None
                        if theirs is None or theirs == mine:
                            continue
                        if rank(theirs) > rank(mine) or (rank(theirs) == TOOLS_TOP and rank(mine) == TOOLS_TOP):
                            rel = os.path.relpath(path, root)
                            found.append(f"{rel}:{number}: includes {match.group(1)}, of {theirs}, above {mine}")
    return found


def self_test():
    with tempfile.TemporaryDirectory() as root:
        def write(rel, text):
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
        write("src/util/a.h", "#pragma once\n")
        write("src/model/b.h", '#include "util/a.h"\n')
        write("tools/predict/c.cc", '#include "model/b.h"\n#include "common/d.h"\n')
        write("tools/common/d.h", '#include "util/a.h"\n')
        if upward_includes(root):
            print("self-test: a tree that only includes downwards was refused", file=sys.stderr)
            return 1
        write("src/util/e.cc", '#include "model/b.h"\n')  # planted upward include
        write("tools/run/f.cc", '#include "predict/c.cc"\n')  # a tool into another
        found = upward_includes(root)
        if len(found) != 2:
            print("self-test: the planted includes were not both found: " + repr(found), file=sys.stderr)
            return 1
        print("self-test: both planted includes found:\n  " + "\n  ".join(found))
        return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = upward_includes(sys.argv[1])
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print(f"{len(found)} includes point up a layer", file=sys.stderr)
        return 1
    print("every include points down a layer or stays in its folder")
    return 0


if __name__ == "__main__":
    sys.exit(main())
