#!/usr/bin/env bash
# Installs what is missing, checks the module layers, builds the test build
# (AddressSanitizer + UndefinedBehaviorSanitizer) and runs the whole test
# suite, then the fuzz targets for a short while each, and ends with the I/O
# coverage of the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# Let ccache share objects between checkouts at different paths.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

scripts/install-deps.sh
JOBS=${JOBS:-$(nproc)}

# The module layers, the includes against the module table, clang-format:
# cheap, so before the build (and so left out of the ctest run below).
KORVANE_REQUIRE_FORMAT=1 python3 scripts/check_layers.py

# One clang tree for the tests and the fuzz targets (scripts/fuzz.sh): every
# module compiles once, with AddressSanitizer, UndefinedBehaviorSanitizer and
# the fuzzer's coverage instrumentation.
cmake -S . -B build/test -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
  -DKORVANE_SANITIZE=ON -DKORVANE_FUZZ=ON -DKORVANE_TESTS=ON
cmake --build build/test -j "$JOBS"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Each test process leaves its GoogleTest JSON report here for the I/O
# coverage step at the end.
rm -rf build/test/gtest-json && mkdir -p build/test/gtest-json
KORVANE_GTEST_JSON_DIR=$PWD/build/test/gtest-json \
  ctest --test-dir build/test -j "$JOBS" --output-on-failure --timeout 600 -E '^layer_check$'

# Given the outputs of an earlier build (scripts/compare_outputs.sh KORVANE DIR),
# every parse, tokenize, expand and batch output must still match byte for byte.
if [ -n "${KORVANE_OUTPUT_BASELINE:-}" ]; then
  scripts/compare_outputs.sh build/test/korvane build/test/outputs "$KORVANE_OUTPUT_BASELINE"
fi

scripts/fuzz.sh

scripts/io-coverage.sh build/test
