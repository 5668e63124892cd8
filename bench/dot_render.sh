#!/usr/bin/env bash
# Times Graphviz on the DOT chart of every corpus program: writes each chart
# with `korvane program-flow --format dot` (every copybook folder, cpy* or
# copybooks, on the copybook path, and empty stand-ins for the system
# copybooks the corpus does not ship), renders it with `dot -Tsvg`, and lists
# the slowest. Fails when a chart is not written, does not render, or takes
# longer than LIMIT seconds (default 10).
#
#   bench/dot_render.sh [KORVANE [CORPUS]]     LIMIT=10 TOP=10
set -euo pipefail
cd "$(dirname "$0")/.."
KORVANE="${1:-build/release/korvane}"
CORPUS="${2:-../shared/corpus}"
LIMIT="${LIMIT:-10}"
TOP="${TOP:-10}"
[ -d "$CORPUS" ] || { echo "error: no corpus at $CORPUS" >&2; exit 1; }
# Absolute, so that a copybook found through the path is not refused as a
# path leading out of its folder.
CORPUS=$(cd "$CORPUS" && pwd)
command -v dot >/dev/null || { echo "error: Graphviz dot is not installed" >&2; exit 1; }
COPY_ARGS=()
while IFS= read -r dir; do COPY_ARGS+=(--copybook-path "$dir"); done \
  < <(find "$CORPUS" -type d \( -name 'cpy*' -o -name copybooks \) | sort)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/system-books"
for name in DFHAID DFHBMSCA CMQV CMQODV CMQMDV CMQPMOV CMQGMOV CMQTML; do
  : > "$work/system-books/$name.cpy"
done
COPY_ARGS+=(--copybook-path "$work/system-books")
times="$work/times"
: > "$times"
total=0
failed=0
while IFS= read -r file; do
  total=$((total + 1))
  chart="$work/chart.dot"
  if ! "$KORVANE" program-flow "$file" "${COPY_ARGS[@]}" --format dot -o "$chart" 2>/dev/null; then
    echo "no chart: $file"
    failed=$((failed + 1))
    continue
  fi
  start=$(date +%s.%N)
  if ! timeout $((LIMIT * 3)) dot -Tsvg "$chart" -o "$work/chart.svg" 2>"$work/dot.err"; then
    echo "dot failed or timed out: $file: $(head -c 200 "$work/dot.err")"
    failed=$((failed + 1))
    continue
  fi
  end=$(date +%s.%N)
  secs=$(python3 -c "print(f'{$end - $start:.2f}')")
  echo "$secs $file" >> "$times"
  if python3 -c "import sys; sys.exit(0 if $secs > $LIMIT else 1)"; then
    echo "over ${LIMIT} s: $secs $file"
    failed=$((failed + 1))
  fi
done < <(find "$CORPUS" -type f \( -iname '*.cbl' -o -iname '*.cob' \) | sort)
echo "slowest:"
sort -rn "$times" | head -n "$TOP" | sed 's/^/  /'
python3 - "$times" <<'PY'
import sys
secs = [float(line.split()[0]) for line in open(sys.argv[1]) if line.strip()]
if secs:
    print(f"{len(secs)} charts rendered, {sum(secs):.1f} s in all, slowest {max(secs):.2f} s")
PY
echo "$total programs, $failed failed"
[ "$failed" -eq 0 ]
