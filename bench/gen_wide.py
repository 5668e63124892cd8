#!/usr/bin/env python3
"""Writes a small COBOL program whose procedure division holds one wide
statement of COUNT items, for checking that a statement's cost grows with
its length and no faster.
Shapes: if-or (IF with COUNT OR terms), evaluate (EVALUATE with COUNT WHENs),
goto-depending (GO TO ... DEPENDING ON with COUNT targets, each a paragraph of
its own), compute (COMPUTE with COUNT terms), call-using (CALL USING COUNT
arguments), move (MOVE to COUNT targets).
Usage: bench/gen_wide.py SHAPE COUNT OUT"""
import sys

SHAPES = ("if-or", "evaluate", "goto-depending", "compute", "call-using", "move")
shape, count, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
if shape not in SHAPES:
    sys.exit(f"unknown shape {shape!r}: one of {', '.join(SHAPES)}")

A = "       "  # area A starts in column 8
B = "           "  # area B, column 12
lines = [
    f"{A}IDENTIFICATION DIVISION.",
    f"{A}PROGRAM-ID. WIDE.",
    f"{A}DATA DIVISION.",
    f"{A}WORKING-STORAGE SECTION.",
    f"{A}01  WS-X        PIC 9(8) VALUE 0.",
    f"{A}01  WS-Y        PIC 9(8) VALUE 0.",
    f"{A}01  WS-T.",
    f"{B}05  WS-E    PIC 9(8) OCCURS {max(count, 1)} TIMES.",
    f"{A}PROCEDURE DIVISION.",
    f"{A}MAIN-PARA.",
]
items = range(1, count + 1)
if shape == "if-or":
    lines.append(f"{B}IF WS-X = 1")
    lines += [f"{B}   OR WS-X = {i + 1}" for i in range(1, count)]
    lines += [f"{B}   DISPLAY 'HIT'", f"{B}END-IF."]
elif shape == "evaluate":
    lines.append(f"{B}EVALUATE WS-X")
    for i in items:
        lines += [f"{B}  WHEN {i}", f"{B}    MOVE {i} TO WS-Y"]
    lines += [f"{B}  WHEN OTHER", f"{B}    MOVE 0 TO WS-Y", f"{B}END-EVALUATE."]
elif shape == "goto-depending":
    lines.append(f"{B}GO TO")
    lines += [f"{B}    P{i:06d}" for i in items]
    lines += [f"{B}    DEPENDING ON WS-X.", f"{B}STOP RUN."]
    for i in items:
        lines += [f"{A}P{i:06d}.", f"{B}ADD 1 TO WS-Y.", f"{B}STOP RUN."]
elif shape == "compute":
    lines.append(f"{B}COMPUTE WS-Y = WS-X")
    lines += [f"{B}    + WS-E({i}) * {i}" for i in items]
    lines.append(f"{B}    .")
elif shape == "call-using":
    lines.append(f"{B}CALL 'SUBPROG' USING WS-X")
    lines += [f"{B}    BY {'REFERENCE' if i % 2 else 'CONTENT'} WS-E({i})" for i in items]
    lines.append(f"{B}    .")
elif shape == "move":
    lines.append(f"{B}MOVE WS-X TO")
    lines += [f"{B}    WS-E({i})" for i in items]
    lines.append(f"{B}    .")
lines.append(f"{B}STOP RUN.")
with open(out, "w", encoding="ascii") as f:
    f.write("\n".join(lines) + "\n")
