#!/bin/sh
# Checks constant folding against GnuCOBOL over many seeded programs: each
# is folded, compiled with `cobc -std=ibm`, run, and every value the fold
# claims must be what the program shows. The test suite runs a few dozen;
# this runs as many as asked.
# Usage: scripts/fold_differential.sh [PROGRAMS] [SEED] [BUILD_DIR]
set -eu
programs=${1:-2000}
seed=${2:-36}
build=${3:-build/test}
command -v cobc >/dev/null 2>&1 || { echo "error: cobc not found" >&2; exit 1; }
KORVANE_FOLD_PROGRAMS=$programs KORVANE_FOLD_SEED=$seed \
  "$build/tests/test_generators_data" --gtest_filter='FoldDifferential.*' --gtest_brief=1
