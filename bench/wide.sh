#!/usr/bin/env bash
# Whole-process CPU time of `korvane parse` over programs holding one wide
# statement (bench/gen_wide.py), at two widths, and whether the wider costs
# at most 6 times the narrower when it holds 4 times the items. Each figure
# is the least CPU time (user + system) of RUNS runs; the JSON goes to
# /dev/null. The indented form of a left-nested condition or expression is
# itself quadratic in size (each nesting level indents its lines further),
# so IF OR and COMPUTE are timed with --compact as well.
# Usage: bench/wide.sh [SHAPE ...]  (BUILD_DIR: release build, default
# build/release; KORVANE: another binary; COUNTS: default "4000 16000";
# RUNS: default 5; COMMAND: default parse, or program-flow, dead-code, ...)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/release}
if [ -z "${KORVANE:-}" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF >/dev/null
  cmake --build "$BUILD_DIR" --target korvane >/dev/null
  KORVANE=$BUILD_DIR/korvane
fi
korvane=$(realpath "$KORVANE")
read -r -a counts <<<"${COUNTS:-4000 16000}"
runs=${RUNS:-5}
command=${COMMAND:-parse}
shapes=("$@")
[ ${#shapes[@]} -gt 0 ] || shapes=(if-or evaluate goto-depending compute call-using move)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "korvane $command, least CPU time of $runs runs (load average: $(cut -d' ' -f1-3 /proc/loadavg))"

# Least CPU time of the children of `runs` runs of the command, in seconds.
cpu() {
  python3 - "$runs" "$@" <<'PY'
import resource, subprocess, sys
runs, cmd = int(sys.argv[1]), sys.argv[2:]
best = None
for _ in range(runs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    best = used if best is None else min(best, used)
print(f"{best:.4f}")
PY
}

for shape in "${shapes[@]}"; do
  modes=("")
  [ "$command" = parse ] && modes=("" --compact)
  for mode in "${modes[@]}"; do
    label=${mode:-indented}
    [ "$command" = parse ] || label=""
    line=$(printf '%-15s %-9s' "$shape" "$label")
    first=""
    for n in "${counts[@]}"; do
      python3 bench/gen_wide.py "$shape" "$n" "$work/$shape-$n.cbl"
      args=("$korvane" "$command")
      [ -n "$mode" ] && args+=("$mode")
      args+=("$work/$shape-$n.cbl")
      [ "$command" = parse ] && args+=(-o /dev/null)
      secs=$(cpu "${args[@]}")
      line+=$(printf '  %6d: %8.3f s' "$n" "$secs")
      [ -n "$first" ] || first=$secs
      last=$secs
    done
    awk -v l="$line" -v a="$first" -v b="$last" 'BEGIN {
      r = b / (a > 0 ? a : 0.001); printf "%s  %5.1fx%s\n", l, r, r <= 6 ? "" : "  (over 6x)" }'
  done
done
