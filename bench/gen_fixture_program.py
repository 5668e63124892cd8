#!/usr/bin/env python3
"""Writes one large, self-consistent COBOL program for timing
`korvane gen-fixtures --scenarios all`: an input file read under a FILE
STATUS check, a few hundred working-storage fields, and paragraphs of
IF / EVALUATE branches, arithmetic and PERFORMs until the text reaches the
requested number of lines.
Usage: bench/gen_fixture_program.py LINES OUT [SEED]"""
import random
import sys

lines_wanted = int(sys.argv[1])
out_path = sys.argv[2]
rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)

FIELDS = 300
out = []
w = out.append
w("       IDENTIFICATION DIVISION.")
w("       PROGRAM-ID. BIGFIX.")
w("       ENVIRONMENT DIVISION.")
w("       INPUT-OUTPUT SECTION.")
w("       FILE-CONTROL.")
w("           SELECT IN-FILE ASSIGN TO INFILE")
w("               FILE STATUS IS WS-IN-STATUS.")
w("       DATA DIVISION.")
w("       FILE SECTION.")
w("       FD IN-FILE.")
w("       01 IN-REC.")
for i in range(20):
    w(f"           05 IN-F{i} PIC {'9(4)' if i % 2 else 'X(6)'}.")
w("       WORKING-STORAGE SECTION.")
w("       01 WS-IN-STATUS PIC XX.")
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
w("           OPEN INPUT IN-FILE")
w("           PERFORM READ-PARA")
w("           PERFORM P1 UNTIL AT-EOF")
w("           CLOSE IN-FILE")
w("           GOBACK.")
w("       READ-PARA.")
w("           READ IN-FILE")
w("           IF WS-IN-STATUS = '10'")
w("               SET AT-EOF TO TRUE")
w("           END-IF.")


def num():
    return f"WS-N{rng.choice([i for i in range(FIELDS) if i % 3])}"


def text():
    return f"WS-T{3 * rng.randrange(FIELDS // 3)}"


k = 1
while len(out) < lines_wanted:
    w(f"       P{k}.")
    for _ in range(rng.randint(3, 6)):
        r = rng.random()
        if r < 0.3:
            w(f"           IF {num()} > {rng.randint(0, 500)}")
            w(f"               ADD {rng.randint(1, 9)} TO {num()}")
            w("           ELSE")
            w(f"               MOVE '{rng.choice(['AB', 'CD', 'EF'])}' TO {text()}")
            w("           END-IF")
        elif r < 0.5:
            w(f"           EVALUATE {text()}")
            w(f"               WHEN 'X{rng.randint(1, 9)}'")
            w(f"                   COMPUTE {num()} = {num()} + 1")
            w(f"               WHEN 'Y{rng.randint(1, 9)}'")
            w(f"                   IF IN-F{2 * rng.randrange(10) + 1} = {rng.randint(0, 99)}")
            w(f"                       MOVE {rng.randint(0, 99)} TO {num()}")
            w("                   END-IF")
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
        w("           PERFORM READ-PARA")
    w("           CONTINUE.")
    k += 1
# Every PERFORM names a paragraph that exists.
for j in range(k, k + 41):
    w(f"       P{j}.")
    w("           CONTINUE.")
with open(out_path, "w") as f:
    f.write("\n".join(out) + "\n")
