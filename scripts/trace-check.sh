#!/usr/bin/env bash
# Runs the cobc trace check over many generated programs: each is compiled
# with a DISPLAY at the start of every procedure and run, and no procedure
# dead-code reports may appear in its trace (tests/analysis/test_trace_check.cpp).
# The generator writes PERFORM, PERFORM THRU (also back into a running
# range), GO TO (also out of nested PERFORMs to a range's end), GO TO
# DEPENDING, ALTER (qualified in sections, of a bare GO TO.), NEXT SENTENCE (also in EVALUATE,
# inline PERFORM and a nested IF without END-IF), DECLARATIVES before
# paragraphs in no section, a paragraph name repeated in sections, segment
# numbers, EXIT PARAGRAPH / SECTION / PERFORM [CYCLE], inline PERFORMs nested
# in one another, SEARCH WHEN with and without END-SEARCH, READ AT END / NOT
# AT END, out-of-line PERFORM UNTIL, empty paragraphs and a section without
# paragraphs.
#
#   scripts/trace-check.sh [COUNT [FIRST-SEED]]     default 2000 programs from seed 1
#
# KORVANE_TRACE_SHAPES="name=0,..." turns generator shapes off or on
# (next_sentence, declaratives, perform_back, goto_range_end, repeated_names,
# qualified_alter, bare_switch, segment_numbers, exit_procedure, inline_perform, evaluate,
# nested_if, empty_paragraphs, bare_section, nested_inline, search_when,
# read_at_end, perform_until).
#
# Uses the test build in build/test (scripts/test.sh builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
COUNT="${1:-2000}"
SEED="${2:-1}"
TEST_BIN="build/test/tests/test_analysis"
if [ ! -x "$TEST_BIN" ]; then
  echo "error: $TEST_BIN is missing; build the tests first (scripts/test.sh)" >&2
  exit 1
fi
command -v cobc >/dev/null 2>&1 || { echo "error: cobc is not installed (scripts/install-deps.sh)" >&2; exit 1; }
KORVANE_TRACE_PROGRAMS="$COUNT" KORVANE_TRACE_SEED="$SEED" \
  "$TEST_BIN" --gtest_filter='TraceCheck.GeneratedProgramsRunAsAnalysed'
