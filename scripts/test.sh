#!/usr/bin/env bash
# Installs what is missing, checks the module layers, builds the test build
# (AddressSanitizer + UndefinedBehaviorSanitizer) and runs the whole test
# suite, then the fuzz targets for a short while each, and ends with the I/O
# coverage of the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# Let ccache share objects between checkouts at different paths.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

scripts/install-deps.sh packages
JOBS=${JOBS:-$(nproc)}

# What the build does not need runs beside the configure step and the build,
# each step's output in a log of its own, shown when the step ends. A failed
# step fails the run once the build has ended.
steps=build/test/setup
mkdir -p "$steps"
step_names=()
step_pids=()
beside_build() {
  local name=$1
  shift
  (
    rc=0
    "$@" >"$steps/$name.log" 2>&1 || rc=$?
    cat "$steps/$name.log"
    if [ $rc -ne 0 ]; then echo "$name failed (exit status $rc)"; fi
    exit $rc
  ) &
  step_names+=("$name")
  step_pids+=($!)
}
# The JavaScript packages of the diagram tests.
beside_build npm scripts/install-deps.sh js
# The module layers, the includes against the module table, clang-format
# (and so left out of the ctest runs below).
beside_build layer_check env KORVANE_REQUIRE_FORMAT=1 python3 scripts/check_layers.py

# One clang tree for the tests and the fuzz targets (scripts/fuzz.sh): every
# module compiles once, with AddressSanitizer, UndefinedBehaviorSanitizer and
# the fuzzer's coverage instrumentation, each library's sources a few files to
# a unit (the other builds compile each file alone).
build_status=0
cmake -S . -B build/test -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
  -DKORVANE_SANITIZE=ON -DKORVANE_FUZZ=ON -DKORVANE_TESTS=ON -DKORVANE_UNITY=ON || build_status=$?
if [ $build_status -eq 0 ]; then cmake --build build/test -j "$JOBS" || build_status=$?; fi
for i in "${!step_pids[@]}"; do
  if ! wait "${step_pids[$i]}"; then
    echo "set-up step ${step_names[$i]} failed: its output is above and in $steps/${step_names[$i]}.log"
    build_status=1
  fi
done
if [ $build_status -ne 0 ]; then exit $build_status; fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Each test process leaves its GoogleTest JSON report here for the I/O
# coverage step at the end.
rm -rf build/test/gtest-json && mkdir -p build/test/gtest-json
run_ctest() {
  KORVANE_GTEST_JSON_DIR=$PWD/build/test/gtest-json \
    ctest --test-dir build/test --output-on-failure --timeout 600 "$@"
}

# The fuzz targets run JOBS at a time, each on a core of its own for a fixed
# time. When their count is no multiple of JOBS, a last round would leave cores
# idle: the bundle shards of the tests (about two minutes of one core), which
# the main test run leaves to them, run beside the fuzz targets instead, on
# the cores the targets leave, and each core they free takes the next target.
fuzz_targets=()
for bin in build/test/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  target=${bin##*/fuzz_}
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $target "* ]]; then continue; fi
  fuzz_targets+=("$target")
done
odd=$((${#fuzz_targets[@]} % JOBS))
beside_fuzzing='^$'
if [ $odd -ne 0 ]; then beside_fuzzing='^Shards/BundlesOfCorpus\.'; fi

run_ctest -j "$JOBS" -E "^layer_check\$|$beside_fuzzing"

# Given the outputs of an earlier build (scripts/compare_outputs.sh KORVANE DIR),
# every parse, tokenize, expand and batch output must still match byte for byte.
if [ -n "${KORVANE_OUTPUT_BASELINE:-}" ]; then
  scripts/compare_outputs.sh build/test/korvane build/test/outputs "$KORVANE_OUTPUT_BASELINE"
fi

status=0
if [ $odd -ne 0 ]; then
  log=build/test/ctest-beside-fuzzing.log
  ended=build/test/ctest-beside-fuzzing.status
  rm -f "$ended"
  held=$((JOBS - odd))
  (
    rc=0
    run_ctest -j $held -R "$beside_fuzzing" >"$log" 2>&1 || rc=$?
    echo $rc >"$ended"
  ) &
  ctest_pid=$!
  # fuzz.sh configures the tree again, which rewrites the tests' include
  # files for a moment: it starts once ctest has read them.
  until grep -q '^ *Start ' "$log" 2>/dev/null || [ -e "$ended" ]; do sleep 0.2; done
  FUZZ_TARGETS="${fuzz_targets[*]}" FUZZ_HELD_JOBS=$held FUZZ_HELD_UNTIL=$ended scripts/fuzz.sh ||
    status=$?
  wait $ctest_pid || true
  cat "$log"
  if [ "$(cat "$ended" 2>/dev/null)" != 0 ]; then status=1; fi
  if [ $status -ne 0 ]; then exit $status; fi
elif [ ${#fuzz_targets[@]} -gt 0 ]; then
  FUZZ_TARGETS="${fuzz_targets[*]}" scripts/fuzz.sh
fi

scripts/io-coverage.sh build/test
