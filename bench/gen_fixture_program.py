#!/usr/bin/env python3
"""Writes one large, self-consistent COBOL program for timing
`korvane gen-fixtures --scenarios all`: input files read under a FILE
STATUS check, a few hundred working-storage fields, and paragraphs of
IF / EVALUATE branches, arithmetic and PERFORMs until the text reaches the
requested number of lines.

The options make the paragraphs denser in what grows the scenario plan:
more statements per paragraph, IFs nested in IFs, EVALUATEs with more
WHENs, PERFORMs inside branch arms (of paragraphs that hold branches
themselves) and PERFORMs of the read paragraphs of several files among
the statements. Without them
the program is the one this script always wrote, so older figures can be
repeated; `--shape dense` sets all of them at once.
Usage: bench/gen_fixture_program.py LINES OUT [SEED] [options]"""
import argparse
import random

parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
parser.add_argument("lines", type=int)
parser.add_argument("out")
parser.add_argument("seed", type=int, nargs="?", default=1)
parser.add_argument("--shape", choices=["plain", "dense"], default="plain",
                    help="dense: --stmts 8-14 --nest 3 --whens 4 --files 3 --reads 0.15 "
                         "--perform-in-arms (options given after it still apply)")
parser.add_argument("--stmts", help="statements per paragraph, MIN-MAX (default 3-6)")
parser.add_argument("--nest", type=int, help="depth of IFs nested in an IF's THEN arm (default 1)")
parser.add_argument("--whens", type=int, help="WHENs of an EVALUATE before WHEN OTHER (default 2)")
parser.add_argument("--files", type=int, help="input files, each read in its own paragraph (default 1)")
parser.add_argument("--reads", type=float,
                    help="share of statements that PERFORM a file's read paragraph (default 0)")
parser.add_argument("--perform-in-arms", action="store_true", default=None,
                    help="arms of IFs and EVALUATEs PERFORM paragraphs further on")
args = parser.parse_args()

dense = {"stmts": "8-14", "nest": 3, "whens": 4, "files": 3, "reads": 0.15,
         "perform_in_arms": True}
plain = {"stmts": "3-6", "nest": 1, "whens": 2, "files": 1, "reads": 0.0,
         "perform_in_arms": False}
base = dense if args.shape == "dense" else plain
opt = {k: (getattr(args, k) if getattr(args, k) is not None else v) for k, v in base.items()}
STMT_MIN, STMT_MAX = (int(x) for x in opt["stmts"].split("-"))
NEST, WHENS, FILES, READS = opt["nest"], opt["whens"], opt["files"], opt["reads"]
PERFORM_IN_ARMS = opt["perform_in_arms"]

lines_wanted = args.lines
rng = random.Random(args.seed)

# The first file keeps the names the plain program always had.
def file_name(f):
    return "IN-FILE" if f == 0 else f"IN-FILE{f + 1}"


def rec_field(f, i):
    return f"IN-F{i}" if f == 0 else f"IN{f + 1}-F{i}"


def status_name(f):
    return "WS-IN-STATUS" if f == 0 else f"WS-IN{f + 1}-STATUS"


def read_para(f):
    return "READ-PARA" if f == 0 else f"READ-PARA{f + 1}"


FIELDS = 300
out = []
w = out.append
w("       IDENTIFICATION DIVISION.")
w("       PROGRAM-ID. BIGFIX.")
w("       ENVIRONMENT DIVISION.")
w("       INPUT-OUTPUT SECTION.")
w("       FILE-CONTROL.")
for f in range(FILES):
    w(f"           SELECT {file_name(f)} ASSIGN TO INFILE{'' if f == 0 else f + 1}")
    w(f"               FILE STATUS IS {status_name(f)}.")
w("       DATA DIVISION.")
w("       FILE SECTION.")
for f in range(FILES):
    w(f"       FD {file_name(f)}.")
    w(f"       01 {'IN-REC' if f == 0 else f'IN{f + 1}-REC'}.")
    for i in range(20):
        w(f"           05 {rec_field(f, i)} PIC {'9(4)' if i % 2 else 'X(6)'}.")
w("       WORKING-STORAGE SECTION.")
for f in range(FILES):
    w(f"       01 {status_name(f)} PIC XX.")
w("       01 WS-EOF PIC X VALUE 'N'.")
w("           88 AT-EOF VALUE 'Y'.")
w("       01 WS.")
for i in range(FIELDS):
    if i % 3 == 0:
        w(f"           05 WS-T{i} PIC X(8).")
    else:
        w(f"           05 WS-N{i} PIC S9(5)V99.")
w("       PROCEDURE DIVISION.")
w("       MAIN-PARA.")
for f in range(FILES):
    w(f"           OPEN INPUT {file_name(f)}")
w("           PERFORM READ-PARA")
w("           PERFORM P1 UNTIL AT-EOF")
for f in range(FILES):
    w(f"           CLOSE {file_name(f)}")
w("           GOBACK.")
for f in range(FILES):
    w(f"       {read_para(f)}.")
    w(f"           READ {file_name(f)}")
    w(f"           IF {status_name(f)} = '10'")
    w("               SET AT-EOF TO TRUE")
    if f > 0:
        w(f"           ELSE")
        w(f"               MOVE {rec_field(f, 0)} TO WS-T0")
    w("           END-IF.")


def num():
    return f"WS-N{rng.choice([i for i in range(FIELDS) if i % 3])}"


def text():
    return f"WS-T{3 * rng.randrange(FIELDS // 3)}"


def in_num(f=0):
    return rec_field(f, 2 * rng.randrange(10) + 1)


def in_text(f=0):
    return rec_field(f, 2 * rng.randrange(10))


def some_file():
    return rng.randrange(FILES)


def pad(depth):
    return " " * (11 + 4 * depth)


def arm_perform(k, depth):
    if PERFORM_IN_ARMS:
        w(f"{pad(depth)}PERFORM P{k + rng.randint(1, 40)}")


def nested_if(k, depth, levels):
    # An IF whose THEN arm holds `levels - 1` more IFs, each testing a
    # field of a record or of working storage.
    f = some_file()
    w(f"{pad(depth)}IF {in_num(f)} > {rng.randint(0, 500)}")
    if levels > 1:
        nested_if(k, depth + 1, levels - 1)
    else:
        w(f"{pad(depth + 1)}ADD {rng.randint(1, 9)} TO {num()}")
    w(f"{pad(depth)}ELSE")
    w(f"{pad(depth + 1)}MOVE {in_text(f)} TO {text()}")
    arm_perform(k, depth + 1)
    w(f"{pad(depth)}END-IF")


k = 1
while len(out) < lines_wanted:
    w(f"       P{k}.")
    for _ in range(rng.randint(STMT_MIN, STMT_MAX)):
        if READS > 0 and rng.random() < READS:
            # Through the file's read paragraph: every READ site is a
            # boundary with a fixture in every scenario, so reads written in
            # place would make the bundle grow with sites times scenarios.
            w(f"           PERFORM {read_para(rng.randrange(FILES))}")
            continue
        r = rng.random()
        if r < 0.3:
            w(f"           IF {num()} > {rng.randint(0, 500)}")
            if NEST > 1:
                nested_if(k, 1, NEST - 1)
            else:
                w(f"               ADD {rng.randint(1, 9)} TO {num()}")
            w("           ELSE")
            w(f"               MOVE '{rng.choice(['AB', 'CD', 'EF'])}' TO {text()}")
            arm_perform(k, 1)
            w("           END-IF")
        elif r < 0.5:
            w(f"           EVALUATE {text()}")
            w(f"               WHEN 'X{rng.randint(1, 9)}'")
            w(f"                   COMPUTE {num()} = {num()} + 1")
            w(f"               WHEN 'Y{rng.randint(1, 9)}'")
            w(f"                   IF IN-F{2 * rng.randrange(10) + 1} = {rng.randint(0, 99)}")
            w(f"                       MOVE {rng.randint(0, 99)} TO {num()}")
            w("                   END-IF")
            for n in range(2, WHENS):
                w(f"               WHEN 'Z{n}{rng.randint(1, 9)}'")
                w(f"                   SUBTRACT {rng.randint(1, 9)} FROM {num()}")
                arm_perform(k, 2)
            w("               WHEN OTHER")
            w(f"                   MOVE SPACES TO {text()}")
            w("           END-EVALUATE")
        elif r < 0.7:
            w(f"           MOVE IN-F{2 * rng.randrange(10)} TO {text()}")
            w(f"           ADD IN-F{2 * rng.randrange(10) + 1} TO {num()}")
        elif r < 0.85:
            w(f"           PERFORM P{k + rng.randint(1, 40)}")
        else:
            w(f"           MOVE {rng.randint(0, 999)} TO {num()}")
    if k == 1:
        for f in range(FILES):
            w(f"           PERFORM {read_para(f)}")
    w("           CONTINUE.")
    k += 1
# Every PERFORM names a paragraph that exists.
for j in range(k, k + 41):
    w(f"       P{j}.")
    w("           CONTINUE.")
with open(args.out, "w") as f:
    f.write("\n".join(out) + "\n")
