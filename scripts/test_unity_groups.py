#!/usr/bin/env python3
"""Writes tests/unity_groups.cmake: the groups of test files that compile as
one unit each when KORVANE_UNITY is on (tests/CMakeLists.txt).

    scripts/test_unity_groups.py PLAIN_BUILD UNITY_BUILD

PLAIN_BUILD is a sanitizer test tree built with KORVANE_UNITY off (its test
objects are compiled without optimisation, so every file-local function is
in them); UNITY_BUILD a tree configured from this checkout with KORVANE_UNITY
on. Two files of a folder that define a file-local function of one name
never share a group (in one unit the calls of one could quietly go to the
other's overload). The groups are then compiled in UNITY_BUILD; a file that
fails in its unit (a type, alias or constant of a name another file of the
unit declares too) compiles alone from then on, and the groups are made
again until every unit compiles.
"""

import collections
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TESTS = os.path.join(ROOT, "tests")
OUT = os.path.join(TESTS, "unity_groups.cmake")
GROUP_SIZE = 8
# Folders whose program is not built from its folder's files alone.
SKIPPED_FOLDERS = {"alloc_tracer"}
LOCAL = re.compile(r"\(anonymous namespace\)::([A-Za-z_][A-Za-z0-9_]*)[(\[]")
ERROR = re.compile(r"^" + re.escape(TESTS) + r"/([a-z_0-9]+/[a-z_0-9]+\.cpp):\d+:\d+: error")


def folders():
    for folder in sorted(os.listdir(TESTS)):
        path = os.path.join(TESTS, folder)
        if folder in SKIPPED_FOLDERS or not os.path.isdir(path):
            continue
        files = sorted(f for f in os.listdir(path) if f.endswith(".cpp"))
        if len(files) > 1:
            yield folder, files


def clashes(plain):
    """Pairs of files of a folder that define a file-local function alike."""
    pairs = collections.defaultdict(set)
    for folder, files in folders():
        owners = collections.defaultdict(set)
        for name in files:
            obj = os.path.join(plain, "tests", "CMakeFiles", "test_" + folder + ".dir", folder,
                               name + ".o")
            if not os.path.exists(obj):
                sys.exit("no object " + obj + ": build PLAIN_BUILD first")
            symbols = subprocess.run(["nm", "-C", "--defined-only", obj], check=True,
                                     capture_output=True, text=True).stdout
            for local in set(LOCAL.findall(symbols)):
                owners[local].add(name)
        for files_of_name in owners.values():
            for a in files_of_name:
                for b in files_of_name:
                    if a < b:
                        pairs[folder].add((a, b))
    return pairs


def groups(pairs, alone):
    out = []
    for folder, files in folders():
        made = []
        for name in files:
            if folder + "/" + name in alone:
                continue
            for group in made:
                if len(group) < GROUP_SIZE and all(
                        tuple(sorted((name, other))) not in pairs[folder] for other in group):
                    group.append(name)
                    break
            else:
                made.append([name])
        out += [(folder, i, g) for i, g in enumerate(made) if len(g) > 1]
    return out


def write(made, alone):
    with open(OUT, "w") as f:
        f.write("# Made by scripts/test_unity_groups.py: the test files that compile as one\n"
                "# unit each with KORVANE_UNITY (tests/CMakeLists.txt). These compile alone:\n")
        for name in sorted(alone):
            f.write("#   " + name + "\n")
        for folder, i, group in made:
            f.write("set_source_files_properties(\n")
            for name in group:
                f.write("  " + folder + "/" + name + "\n")
            f.write("  PROPERTIES UNITY_GROUP " + folder + "_" + str(i) + ")\n")


def failing(unity):
    subprocess.run(["cmake", unity], check=True, capture_output=True)
    targets = subprocess.run(["ninja", "-C", unity, "-t", "targets", "all"], check=True,
                             capture_output=True, text=True).stdout
    objects = sorted(set(re.findall(r"^(tests/CMakeFiles/test_[a-z_]+\.dir/Unity/[^:]+\.o)",
                                    targets, re.M)))
    run = subprocess.run(["ninja", "-C", unity, "-k", "0"] + objects, capture_output=True,
                         text=True)
    return {m.group(1) for line in run.stdout.splitlines() if (m := ERROR.match(line))}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    plain, unity = sys.argv[1], sys.argv[2]
    pairs = clashes(plain)
    alone = set()
    while True:
        write(groups(pairs, alone), alone)
        failed = failing(unity) - alone
        if not failed:
            return
        alone |= failed


if __name__ == "__main__":
    main()
