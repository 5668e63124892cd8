#!/usr/bin/env bash
# Whole `korvane gen-fixtures --scenarios all` runs over programs written by
# bench/gen_fixture_program.py at 10,000 and 100,000 lines (`LINES`), in the
# plain shape and the dense one (`SHAPES`: more statements per paragraph,
# nested IFs, wider EVALUATEs, PERFORMs in arms and of several files' read
# paragraphs): wall and CPU time, peak memory (`/usr/bin/time -v`), and
# whether the largest program costs at most `MAX_RATIO` (default 12) times
# the smallest in CPU time and peaks at most `MAX_MB` (default 500) MB.
# Each program runs `ROUNDS` times (default 3), in turn with the others, and
# its fastest run counts. The machine's load average is printed with the
# figures: they are only as good as it is quiet.
# Usage: bench/gen_fixtures.sh  (BUILD_DIR: release build, default build/release;
# KORVANE: another binary to time instead, an older build for before and after)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/release}
LINES=${LINES:-"10000 100000"}
SHAPES=${SHAPES:-"plain dense"}
ROUNDS=${ROUNDS:-3}
MAX_RATIO=${MAX_RATIO:-12}
MAX_MB=${MAX_MB:-500}
if [ -z "${KORVANE:-}" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF >/dev/null
  cmake --build "$BUILD_DIR" --target korvane >/dev/null
  KORVANE=$BUILD_DIR/korvane
fi
korvane=$(realpath "$KORVANE")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load() { cut -d' ' -f1-3 /proc/loadavg; }

programs=()
for shape in $SHAPES; do
  for n in $LINES; do
    python3 bench/gen_fixture_program.py "$n" "$work/$shape$n.cbl" 1 --shape "$shape"
    programs+=("$shape$n")
  done
done

echo "$korvane, load average: $(load)"
declare -A wall cpu peak bytes
for ((round = 1; round <= ROUNDS; ++round)); do
  for p in "${programs[@]}"; do
    /usr/bin/time -v -o "$work/time" "$korvane" gen-fixtures --scenarios all --seed 1 \
      "$work/$p.cbl" -o "$work/out.json"
    w=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
          for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' "$work/time")
    c=$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { print u + s }' "$work/time")
    k=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
    if [ -z "${cpu[$p]:-}" ] || awk -v a="$c" -v b="${cpu[$p]}" 'BEGIN { exit !(a < b) }'; then
      wall[$p]=$w
      cpu[$p]=$c
    fi
    if [ -z "${peak[$p]:-}" ] || [ "$k" -gt "${peak[$p]}" ]; then peak[$p]=$k; fi
    [ "$round" -eq 1 ] && bytes[$p]=$(wc -c <"$work/out.json")
  done
done
for p in "${programs[@]}"; do
  awk -v p="$p" -v l="$(wc -l <"$work/$p.cbl")" -v w="${wall[$p]}" -v c="${cpu[$p]}" \
    -v k="${peak[$p]}" -v o="${bytes[$p]}" \
    'BEGIN { printf "%-14s %7d lines: %6.2f s wall, %6.2f s CPU, peak %7.1f MB, output %6.1f MB\n",
             p, l, w, c, k / 1024, o / 1e6 }'
done
status=0
set -- $LINES
first=$1
last=${!#}
for shape in $SHAPES; do
  a=${cpu[$shape$first]}
  b=${cpu[$shape$last]}
  k=${peak[$shape$last]}
  awk -v s="$shape" -v a="$a" -v b="$b" -v k="$k" -v f="$first" -v l="$last" \
    -v r="$MAX_RATIO" -v m="$MAX_MB" \
    'BEGIN { x = b / (a > 0 ? a : 0.01); mb = k / 1024;
             printf "%-6s %d lines cost %.1fx %d lines in CPU (%s), peak %.1f MB (%s)\n", s, l, x, f,
                    x <= r ? "at most " r "x" : "OVER " r "x", mb, mb <= m ? "at most " m " MB" : "OVER " m " MB";
             exit !(x <= r && mb <= m) }' || status=1
done
echo "load average: $(load)"
exit $status
