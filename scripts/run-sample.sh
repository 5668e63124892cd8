#!/usr/bin/env bash
# Installs what is missing, builds korvane (release) and runs it on the
# bundled sample program. Standard output is the sample's JSON alone; the
# installer's and the build's progress go to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
{
  scripts/install-deps.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF
  cmake --build build/release -j "${JOBS:-$(nproc)}"
} 1>&2
build/release/korvane parse samples/payroll.cbl
