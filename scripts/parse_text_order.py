#!/usr/bin/env python3
"""Writes cmake/parse_text_order.ld: the functions a one-file `korvane parse`
runs, laid out side by side at the start of the release executables' text.

    scripts/parse_text_order.py [KORVANE [PROGRAM ...]]

Runs `korvane parse` (default build/release/korvane) of each program (default:
a few COBOL-85 nucleus and CardDemo programs of ../shared/corpus, some with
their copybooks), then `korvane --help` and `--version`, under `valgrind
--tool=callgrind`, and lists every function that ran, the most instructions
first. The release build compiles each function into a
section of its own (-ffunction-sections); the script puts the listed ones into
an output section before the rest of the text. A function the list does not
name (renamed since, or never run here) stays where the linker puts it: a stale
list costs speed, never correctness. Run it again after large changes to the
parser.
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "../shared/corpus")
# A program and its copybook folders.
DEFAULT_PROGRAMS = [
    ("cobol85/NC209A.CBL", ["cobol85/copybooks"]),
    ("cobol85/NC101A.CBL", []),
    ("cobol85/NC140A.CBL", []),
    ("cobol85/IX101A.CBL", []),
    ("cobol85/SQ101M.CBL", []),
    ("carddemo/cbl/COSGN00C.cbl", ["carddemo/cpy", "carddemo/cpy-bms"]),
    ("carddemo/cbl/CBTRN02C.cbl", ["carddemo/cpy"]),
]


def self_costs(path):
    """Instructions per function (mangled name), the function's own only."""
    names = {}
    costs = collections.Counter()
    current = None
    after_call = False
    define = re.compile(r"^c?fn=\((\d+)\)(?: (.*))?$")
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            m = define.match(line)
            if m:
                if m.group(2) is not None:
                    names[m.group(1)] = m.group(2)
                if line.startswith("fn="):
                    current = names.get(m.group(1))
                continue
            if line.startswith("calls="):
                after_call = True
                continue
            if line and (line[0].isdigit() or line[0] in "+-*"):
                if after_call:  # the inclusive cost of a call: not this function's own
                    after_call = False
                    continue
                parts = line.split()
                if current and len(parts) >= 2:
                    costs[current] += int(parts[1])
    return costs


def main():
    korvane = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(
        ROOT, "build/release/korvane")
    if len(sys.argv) > 2:
        programs = [(os.path.abspath(p), []) for p in sys.argv[2:]]
    else:
        programs = [(os.path.join(CORPUS, p), [os.path.join(CORPUS, c) for c in copybooks])
                    for p, copybooks in DEFAULT_PROGRAMS]
        programs = [(p, c) for p, c in programs if os.path.exists(p)]
    if not programs:
        sys.exit("no programs to profile")
    runs = [[korvane, "parse", program, "-o", os.devnull] +
            [a for folder in copybooks for a in ("--copybook-path", folder)]
            for program, copybooks in programs]
    # What every short run does: its functions follow the parse's.
    runs += [[korvane, "--help"], [korvane, "--version"]]
    total = collections.Counter()
    with tempfile.TemporaryDirectory() as tmp:
        for i, run in enumerate(runs):
            out = os.path.join(tmp, f"callgrind.{i}")
            argv = ["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}"] + run
            # A program with errors still runs the parser: its status does not matter.
            subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            total.update(self_costs(out))
    # Only names a section can carry; the C library's functions keep their places.
    names = []
    seen = set()
    for name, _ in total.most_common():
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_.$]*", name):
            continue
        # A complete constructor or destructor (C1, D1) is an alias of the
        # base one (C2, D2), whose section holds the code.
        for variant in (name, re.sub(r"([CD])1([EI])", r"\g<1>2\2", name)):
            if variant not in seen:
                seen.add(variant)
                names.append(variant)
    target = os.path.join(ROOT, "cmake/parse_text_order.ld")
    with open(target, "w") as f:
        f.write("/* Made by scripts/parse_text_order.py: the functions a one-file parse runs,\n"
                "   the most instructions first. */\n")
        f.write("SECTIONS\n{\n  .text.parse :\n  {\n")
        for name in names:
            f.write(f"    *(.text.{name})\n")
        f.write("  }\n}\nINSERT BEFORE .text;\n")
    print(f"{target}: {len(names)} functions from {len(programs)} programs")


if __name__ == "__main__":
    main()
