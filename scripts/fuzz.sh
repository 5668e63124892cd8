#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS
# (default 60), starting from the seeds in fuzz/seeds/<target>/ (the parser's
# for the analysis targets) and, for the targets that read whole programs,
# the corpus programs beside the checkout (../shared/corpus, or
# KORVANE_CORPUS) that fit the input size.
# FUZZ_TARGETS="analysis fixtures" runs only those.
set -euo pipefail
cd "$(dirname "$0")/.."
# Let ccache share objects between checkouts at different paths.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
SECONDS_EACH=${FUZZ_SECONDS:-60}
JOBS=${JOBS:-$(nproc)}
MAX_LEN=65536
CORPUS=${KORVANE_CORPUS:-../shared/corpus}

CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKORVANE_FUZZ=ON -DKORVANE_TESTS=OFF
cmake --build build/fuzz -j "$JOBS" --target fuzz_all

# Corpus programs small enough to be taken whole.
corpus_seeds=build/fuzz/seeds-corpus
rm -rf "$corpus_seeds" && mkdir -p "$corpus_seeds"
if [ -d "$CORPUS" ]; then
  find "$CORPUS" -type f \( -iname '*.cbl' -o -iname '*.cob' \) -size -$((MAX_LEN / 1024))k \
    -exec cp -t "$corpus_seeds" {} +
fi

status=0
for bin in build/fuzz/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  target=${name#fuzz_}
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $target "* ]]; then continue; fi
  work=build/fuzz/corpus-$name
  mkdir -p "$work"
  args=("$work")
  [ -d "fuzz/seeds/$target" ] && args+=("fuzz/seeds/$target")
  # The analysis targets start from the parser's seeds.
  case $target in analysis | fixtures) args+=(fuzz/seeds/parse) ;; esac
  case $target in parse | analysis | fixtures) args+=("$corpus_seeds") ;; esac
  echo "fuzzing $name for ${SECONDS_EACH}s"
  if ! "$bin" -max_total_time="$SECONDS_EACH" -max_len=$MAX_LEN -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix=build/fuzz/ "${args[@]}" >build/fuzz/$name.log 2>&1; then
    echo "fuzz target $name failed:"; tail -n 60 build/fuzz/$name.log; status=1
  else
    grep -h "stat::number_of_executed_units" build/fuzz/$name.log | sed "s/^/  $name /" || true
  fi
done
if [ $status -eq 0 ]; then echo "fuzzing: all targets ran clean"; fi
exit $status
