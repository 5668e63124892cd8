#!/usr/bin/env python3
"""Writes one large COBOL program for the throughput benchmarks: the
identification and data divisions of a corpus program, then the procedure
divisions of every corpus program, repeated with renamed paragraphs until
the text reaches the requested size.
Usage: bench/gen_program.py SIZE_MB OUT [CORPUS]"""
import pathlib
import re
import sys

size = int(float(sys.argv[1]) * 1_000_000)
out = pathlib.Path(sys.argv[2])
corpus = pathlib.Path(sys.argv[3] if len(sys.argv) > 3 else "../shared/corpus/carddemo")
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
