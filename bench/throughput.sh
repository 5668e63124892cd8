#!/usr/bin/env bash
# In-process throughput and memory of tokenize, parse and parse-with-JSON
# (bench_tokenize, bench_parse) over the corpus and over generated programs
# of 1, 4 and 16 MB, then whether cost grows linearly: 16 MB of program may
# take at most 17 times the CPU time of 1 MB (compared per byte, as the
# generated programs are only about those sizes).
# Usage: bench/throughput.sh  (BUILD_DIR: release build, default build/release;
# KORVANE_BENCH_GEN_DIR: where the generated programs are kept)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" --target bench_tokenize bench_parse >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for b in bench_tokenize bench_parse; do
  "$BUILD_DIR/bench/$b" --benchmark_out="$work/$b.json" --benchmark_out_format=json >/dev/null 2>&1
done
python3 - "$work"/bench_tokenize.json "$work"/bench_parse.json <<'PY'
import json
import sys

runs = {}
for path in sys.argv[1:]:
    for b in json.load(open(path))["benchmarks"]:
        runs[b["name"]] = b
        print(f"{b['name']:28} {b['cpu_time']:9.1f} ms CPU  {b.get('bytes_per_second', 0) / 1e6:7.1f} MB/s"
              f"  peak added {b.get('peak_added_MB', 0):7.1f} MB")
for name in ("BM_TokenizeGenerated", "BM_ParseGenerated", "BM_ParseJsonGenerated"):
    one, sixteen = runs.get(name + "/1"), runs.get(name + "/16")
    if not one or not sixteen:
        continue
    # The generated programs are only about 1 and 16 MB: compare per byte.
    ratio = 16 * one["bytes_per_second"] / sixteen["bytes_per_second"]
    print(f"{name}: 16 MB costs {ratio:.1f}x 1 MB ({'linear' if ratio <= 17 else 'NOT linear: over 17x'})")
PY
