#!/usr/bin/env bash
# Times `korvane batch` over every program of the shared corpus (release
# build) with one worker process and with N, and reports throughput.
# Usage: bench/batch.sh [N ...] (default: the number of processors).
# BUILD_DIR picks the release build directory (default build/release),
# RUNS the repetitions per worker count (default 3; the best run counts).
set -euo pipefail
cd "$(dirname "$0")/.."
CORPUS=${CORPUS:-../shared/corpus/carddemo}
BUILD_DIR=${BUILD_DIR:-build/release}
RUNS=${RUNS:-3}
[ -d "$CORPUS" ] || { echo "corpus not found at $CORPUS" >&2; exit 1; }
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target korvane >/dev/null
korvane=$(realpath "$BUILD_DIR/korvane")
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=("$(nproc)")
counts=(1 "${counts[@]}")
mapfile -t files < <(cd "$CORPUS" && find . -type f -name '*.cbl' | sort)
bytes=$(cd "$CORPUS" && cat "${files[@]}" | wc -c)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "batch over ${#files[@]} programs, $(awk -v b="$bytes" 'BEGIN { printf "%.2f", b / 1e6 }') MB, best of $RUNS (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
for n in "${counts[@]}"; do
  best=""
  for _ in $(seq "$RUNS"); do
    start=$(date +%s.%N)
    status=0
    (cd "$CORPUS" && "$korvane" batch --glob '**/*.cbl' --workers "$n" --compact -o "$out") || status=$?
    end=$(date +%s.%N)
    t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  entries=$(grep -o '"path": ' "$out" | wc -l)
  awk -v n="$n" -v t="$best" -v f="${#files[@]}" -v b="$bytes" -v e="$entries" -v s="$status" \
    'BEGIN { printf "workers %2d: %.3f s, %.1f files/s, %.2f MB/s of source (%d entries, exit status %d)\n", n, t, f / t, b / 1e6 / t, e, s }'
done
