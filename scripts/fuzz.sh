#!/usr/bin/env bash
# Builds the libFuzzer targets in the clang test build (build/test, the same
# tree and objects as the tests of scripts/test.sh; built here when absent)
# and runs each for FUZZ_SECONDS (default 60), JOBS at a time, starting from the seeds in fuzz/seeds/<target>/ (the parser's
# for the analysis targets) and, for the targets that read whole programs,
# the corpus programs beside the checkout (../shared/corpus, or
# KORVANE_CORPUS) that fit the input size.
# FUZZ_TARGETS="analysis fixtures" runs only those. FUZZ_HELD_JOBS=N
# FUZZ_HELD_UNTIL=FILE: N of the JOBS cores are taken by other work until FILE
# exists (scripts/test.sh's last tests), and the targets start on the others.
set -euo pipefail
cd "$(dirname "$0")/.."
# Let ccache share objects between checkouts at different paths.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
SECONDS_EACH=${FUZZ_SECONDS:-60}
JOBS=${JOBS:-$(nproc)}
MAX_LEN=65536
CORPUS=${KORVANE_CORPUS:-../shared/corpus}

BUILD=build/test
OUT=$BUILD/fuzz

# Quick when scripts/test.sh has just configured the same tree.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
  -DKORVANE_SANITIZE=ON -DKORVANE_FUZZ=ON -DKORVANE_TESTS=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target fuzz_all

# Corpus programs small enough to be taken whole. libFuzzer runs every seed
# before it starts to mutate, and counts that time against the budget: the
# analysis and fixture targets take a second or so a program under the
# sanitizers, so they start from the programs under a smaller size, which
# still reach all but a few percent of the coverage the larger ones do.
corpus_seeds=$OUT/seeds-corpus
small_seeds=$OUT/seeds-corpus-small
SMALL_LEN=$((32 * 1024))
rm -rf "$corpus_seeds" "$small_seeds" && mkdir -p "$corpus_seeds" "$small_seeds"
if [ -d "$CORPUS" ]; then
  find "$CORPUS" -type f \( -iname '*.cbl' -o -iname '*.cob' \) -size -$((MAX_LEN / 1024))k \
    -exec cp -t "$corpus_seeds" {} +
  find "$CORPUS" -type f \( -iname '*.cbl' -o -iname '*.cob' \) -size -$((SMALL_LEN / 1024))k \
    -exec cp -t "$small_seeds" {} +
fi

# JOBS targets at a time, each on a core of its own for its whole time.
free_jobs() {
  if [ -n "${FUZZ_HELD_UNTIL:-}" ] && [ ! -e "$FUZZ_HELD_UNTIL" ]; then
    echo $((JOBS - ${FUZZ_HELD_JOBS:-0}))
  else
    echo "$JOBS"
  fi
}
names=()
for bin in "$OUT"/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  target=${name#fuzz_}
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $target "* ]]; then continue; fi
  work=$OUT/corpus-$name
  mkdir -p "$work"
  args=("$work")
  [ -d "fuzz/seeds/$target" ] && args+=("fuzz/seeds/$target")
  # The analysis targets start from the parser's seeds.
  case $target in analysis | fixtures) args+=(fuzz/seeds/parse) ;; esac
  case $target in
    parse) args+=("$corpus_seeds") ;;
    analysis | fixtures) args+=("$small_seeds") ;;
  esac
  # Polled, not waited for: the held cores free up outside this script.
  while [ "$(jobs -rp | wc -l)" -ge "$(free_jobs)" ]; do sleep 0.5; done
  echo "fuzzing $name for ${SECONDS_EACH}s"
  rm -f "$OUT/$name.status"
  (
    rc=0
    "$bin" -max_total_time="$SECONDS_EACH" -max_len=$MAX_LEN -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$OUT/" "${args[@]}" >"$OUT/$name.log" 2>&1 || rc=$?
    echo $rc >"$OUT/$name.status"
  ) &
  names+=("$name")
done
wait

status=0
for name in "${names[@]}"; do
  if [ "$(cat "$OUT/$name.status" 2>/dev/null)" != 0 ]; then
    echo "fuzz target $name failed:"; tail -n 60 "$OUT/$name.log"; status=1
  else
    grep -h "stat::number_of_executed_units" "$OUT/$name.log" | sed "s/^/  $name /" || true
  fi
done
if [ $status -eq 0 ]; then echo "fuzzing: all targets ran clean"; fi
exit $status
