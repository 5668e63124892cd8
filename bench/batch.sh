#!/usr/bin/env bash
# `korvane batch` speed-up and the parent's peak memory for 1, 2, 4 and 8
# worker processes (or the counts given) over a corpus of at least SIZE_MB MB:
# every corpus program copied as many times as it takes into a temporary
# folder. Every run's document must be byte-identical to the one-worker run.
# The parent's peak resident memory is read from its /proc status (VmHWM)
# while it runs, so the workers' memory is not counted in it.
# Usage: bench/batch.sh [N ...]   (default 1 2 4 8)
# BUILD_DIR picks the release build directory (default build/release),
# RUNS the repetitions per worker count (default 3; the best run counts),
# SIZE_MB the corpus size (default 20); KORVANE names another korvane binary
# to time instead of building one (an older build, for before/after).
set -euo pipefail
cd "$(dirname "$0")/.."
CORPUS=${CORPUS:-../shared/corpus/carddemo}
BUILD_DIR=${BUILD_DIR:-build/release}
RUNS=${RUNS:-3}
SIZE_MB=${SIZE_MB:-20}
[ -d "$CORPUS" ] || { echo "corpus not found at $CORPUS" >&2; exit 1; }
if [ -n "${KORVANE:-}" ]; then
  korvane=$(realpath "$KORVANE")
else
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" --target korvane >/dev/null
  korvane=$(realpath "$BUILD_DIR/korvane")
fi
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4 8)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t programs < <(find "$CORPUS" -type f -name '*.cbl' | sort)
copy=0
while [ "$(du -sb "$work" | cut -f1)" -lt $((SIZE_MB * 1000000)) ]; do
  copy=$((copy + 1))
  mkdir -p "$work/src/r$copy"
  cp "${programs[@]}" "$work/src/r$copy/"
done
mapfile -t files < <(cd "$work/src" && find . -type f -name '*.cbl' | sort)
bytes=$(cd "$work/src" && cat "${files[@]}" | wc -c)

# Runs one batch; prints "seconds parent_peak_kB status".
run_batch() {
  local n=$1 out=$2 start end pid hwm=0 line status=0
  start=$(date +%s.%N)
  (cd "$work/src" && exec "$korvane" batch --glob '**/*.cbl' --workers "$n" --compact -o "$out") &
  pid=$!
  while line=$(grep VmHWM "/proc/$pid/status" 2>/dev/null); do
    hwm=$(awk '{ print $2 }' <<<"$line")
    sleep 0.02
  done
  wait "$pid" || status=$?
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v h="$hwm" -v st="$status" 'BEGIN { printf "%.3f %d %d\n", e - s, h, st }'
}

echo "batch over ${#files[@]} programs ($copy copies of the corpus), $(awk -v b="$bytes" 'BEGIN { printf "%.2f", b / 1e6 }') MB, best of $RUNS on $(nproc) processors (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
base=""
for n in "${counts[@]}"; do
  best="" peak=0
  for _ in $(seq "$RUNS"); do
    read -r t kb status < <(run_batch "$n" "$work/out-$n.json")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  [ -n "$base" ] || base=$best
  same="identical to the first run"
  cmp -s "$work/out-${counts[0]}.json" "$work/out-$n.json" || same="DIFFERS from the first run"
  awk -v n="$n" -v t="$best" -v b="$bytes" -v base="$base" -v k="$peak" -v s="$status" -v same="$same" \
    'BEGIN { printf "workers %2d: %7.3f s, %6.2f MB/s, speed-up %.2fx (%.2f per worker), parent peak %.1f MB, exit status %d, output %s\n",
             n, t, b / 1e6 / t, base / t, base / t / n, k / 1024, s, same }'
  [ "$n" = "${counts[0]}" ] || rm -f "$work/out-$n.json"
done
