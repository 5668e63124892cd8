#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS
# (default 60), starting from the seeds in fuzz/seeds/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
# Let ccache share objects between checkouts at different paths.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
SECONDS_EACH=${FUZZ_SECONDS:-60}
JOBS=${JOBS:-$(nproc)}

CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKORVANE_FUZZ=ON -DKORVANE_TESTS=OFF
cmake --build build/fuzz -j "$JOBS" --target fuzz_all

status=0
for bin in build/fuzz/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  work=build/fuzz/corpus-$name
  mkdir -p "$work"
  seeds=fuzz/seeds/${name#fuzz_}
  args=("$work")
  [ -d "$seeds" ] && args+=("$seeds")
  echo "fuzzing $name for ${SECONDS_EACH}s"
  if ! "$bin" -max_total_time="$SECONDS_EACH" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=0 -artifact_prefix=build/fuzz/ "${args[@]}" >build/fuzz/$name.log 2>&1; then
    echo "fuzz target $name failed:"; tail -n 60 build/fuzz/$name.log; status=1
  fi
done
if [ $status -eq 0 ]; then echo "fuzzing: all targets ran clean"; fi
exit $status
