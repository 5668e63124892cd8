#!/usr/bin/env bash
# Times whole korvane runs over the shared corpus (release build) and
# reports throughput. Usage: bench/corpus.sh [command ...] (default: tokenize).
set -euo pipefail
cd "$(dirname "$0")/.."
CORPUS=${CORPUS:-../shared/corpus/carddemo}
[ -d "$CORPUS" ] || { echo "corpus not found at $CORPUS" >&2; exit 1; }
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF >/dev/null
cmake --build build/release --target korvane >/dev/null
commands=("$@")
[ ${#commands[@]} -gt 0 ] || commands=(tokenize)
mapfile -t files < <(find "$CORPUS" -type f \( -iname '*.cbl' -o -iname '*.cpy' \) | sort)
bytes=$(cat "${files[@]}" | wc -c)
for cmd in "${commands[@]}"; do
  start=$(date +%s.%N)
  failures=0
  for f in "${files[@]}"; do
    build/release/korvane "$cmd" "$f" --compact >/dev/null 2>&1 || failures=$((failures + 1))
  done
  end=$(date +%s.%N)
  awk -v b="$bytes" -v s="$start" -v e="$end" -v n="${#files[@]}" -v c="$cmd" -v f="$failures" \
    'BEGIN { t = e - s; printf "%s: %d files, %.2f MB in %.3f s (%.1f MB/s, process start included), %d non-zero exits\n", c, n, b / 1e6, t, b / 1e6 / t, f }'
done
