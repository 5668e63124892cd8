#!/usr/bin/env python3
"""Writes one large COBOL program for the throughput and memory benchmarks.

Usage: bench/gen_program.py SIZE_MB OUT [CORPUS]
       bench/gen_program.py --dense SHAPE SIZE_MB OUT

The first form takes the identification and data divisions of a corpus
program, then the procedure divisions of every corpus program, repeated with
renamed paragraphs until the text reaches the requested size.

The second writes a statement-dense program, one short statement a line in
many small paragraphs, the shape that costs a parse the most memory per
byte. SHAPE is
  move-add  paragraphs of 4 MOVE and 4 ADD lines;
  mixed     paragraphs of 6 lines taken in turn from a round of short
            statements (MOVE, ADD, SUBTRACT, COMPUTE, DISPLAY, IF ... END-IF,
            PERFORM, SET, INITIALIZE, MULTIPLY, EVALUATE on one line).
Both compile with `cobc -std=ibm`."""
import pathlib
import re
import sys


def corpus_program(size, out, corpus):
    programs = sorted(corpus.glob("**/cbl/*.cbl"))
    bodies = []
    for p in programs:
        text = p.read_text(encoding="utf-8", errors="replace")
        m = re.search(r"^.{6} +PROCEDURE DIVISION[^\n]*\n", text, re.M)
        if m:
            bodies.append(text[m.end():])
    head = programs[0].read_text(encoding="utf-8", errors="replace")
    m = re.search(r"^.{6} +PROCEDURE DIVISION[^\n]*\n", head, re.M)
    parts = [head[: m.start()], "       PROCEDURE DIVISION.\n"]
    total = sum(len(x) for x in parts)
    round_no = 0
    while total < size:
        for body in bodies:
            # paragraph names stay unique across the copies
            renamed = re.sub(r"^(.{7})([A-Z0-9][A-Z0-9-]*)(\s*\.)", lambda g: f"{g[1]}R{round_no}-{g[2]}{g[3]}", body, flags=re.M)
            parts.append(renamed)
            total += len(renamed)
            if total >= size:
                break
        round_no += 1
    out.write_text("".join(parts))


FIELDS = 16
HEAD = (
    "       IDENTIFICATION DIVISION.\n"
    "       PROGRAM-ID. DENSE.\n"
    "       DATA DIVISION.\n"
    "       WORKING-STORAGE SECTION.\n"
    + "".join(f"       01  WS-N{i:02d}            PIC S9(9) COMP-3 VALUE {i}.\n" for i in range(FIELDS))
    + "".join(f"       01  WS-T{i:02d}            PIC X(20) VALUE 'T{i:02d}'.\n" for i in range(FIELDS))
    + "       01  WS-FLAG            PIC X VALUE 'N'.\n"
    "           88  WS-DONE        VALUE 'Y'.\n"
    "       PROCEDURE DIVISION.\n"
)


def move_add(p, k):
    a, b = (p + k) % FIELDS, (p + k + 1) % FIELDS
    if k < 4:
        return f"           MOVE WS-T{a:02d} TO WS-T{b:02d}\n"
    return f"           ADD {k} TO WS-N{a:02d}\n"


def mixed(p, k):
    n = p * 6 + k
    a, b, c = n % FIELDS, (n + 3) % FIELDS, (n + 7) % FIELDS
    forms = (
        f"           MOVE WS-T{a:02d} TO WS-T{b:02d}\n",
        f"           ADD 1 TO WS-N{a:02d}\n",
        f"           SUBTRACT WS-N{b:02d} FROM WS-N{a:02d}\n",
        f"           COMPUTE WS-N{a:02d} = WS-N{b:02d} + WS-N{c:02d} * 2\n",
        f"           DISPLAY 'STEP {n % 1000:03d}' WS-N{a:02d}\n",
        f"           IF WS-N{a:02d} > WS-N{b:02d} MOVE 0 TO WS-N{c:02d} END-IF\n",
        f"           PERFORM P{max(p - 1, 0):06d}\n" if p > 0 else "           CONTINUE\n",
        "           SET WS-DONE TO TRUE\n",
        f"           INITIALIZE WS-T{a:02d}\n",
        f"           MULTIPLY 3 BY WS-N{a:02d}\n",
        f"           EVALUATE TRUE WHEN WS-DONE MOVE 1 TO WS-N{a:02d} END-EVALUATE\n",
    )
    return forms[n % len(forms)]


def dense_program(shape, size, out):
    line = {"move-add": move_add, "mixed": mixed}[shape]
    per_paragraph = {"move-add": 8, "mixed": 6}[shape]
    parts = [HEAD, "       MAIN-PARA.\n", "           PERFORM P000000\n", "           STOP RUN.\n"]
    total = sum(len(x) for x in parts)
    p = 0
    while total < size:
        body = [f"       P{p:06d}.\n"]
        body += [line(p, k) for k in range(per_paragraph)]
        body[-1] = body[-1][:-1] + ".\n"
        text = "".join(body)
        parts.append(text)
        total += len(text)
        p += 1
    out.write_text("".join(parts))


args = sys.argv[1:]
if args and args[0] == "--dense":
    dense_program(args[1], int(float(args[2]) * 1_000_000), pathlib.Path(args[3]))
else:
    corpus_program(int(float(args[0]) * 1_000_000), pathlib.Path(args[1]),
                   pathlib.Path(args[2] if len(args) > 2 else "../shared/corpus/carddemo"))
