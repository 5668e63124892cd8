#!/usr/bin/env bash
# Measures how the test run whose GoogleTest JSON reports lie in
# <build>/gtest-json covers io-variation-catalog.csv: converts the reports,
# generates and validates the coverage artifact and prints its summary, with
# the variations that no test covers. A gap is a report, not a failure.
# Usage: scripts/io-coverage.sh [build folder, default build/test]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/test}

"$BUILD/korvane-gtest-report" "$BUILD/gtest-json" -o "$BUILD/test-report.json"
"$BUILD/korvane-coverage" generate --pytest-results "$BUILD/test-report.json" \
  --output "$BUILD/io-coverage.json"
"$BUILD/korvane-coverage" validate --artifact "$BUILD/io-coverage.json"
"$BUILD/korvane-coverage" render --input "$BUILD/io-coverage.json" --format summary
