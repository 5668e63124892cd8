#!/usr/bin/env bash
# Checks that `dead-code` and `program-flow`'s unreachable_nodes name the same
# procedures on every program of a corpus (default ../shared/corpus), with
# every copybook folder (cpy*) on the copybook path.
#
#   bench/flow_agreement.sh [KORVANE [CORPUS]]
set -euo pipefail
cd "$(dirname "$0")/.."
KORVANE="${1:-build/release/korvane}"
CORPUS="${2:-../shared/corpus}"
[ -d "$CORPUS" ] || { echo "error: no corpus at $CORPUS" >&2; exit 1; }
COPY_ARGS=()
while IFS= read -r dir; do COPY_ARGS+=(--copybook-path "$dir"); done \
  < <(find "$CORPUS" -type d -name 'cpy*' | sort)
total=0
differ=0
while IFS= read -r file; do
  total=$((total + 1))
  dead=$("$KORVANE" dead-code "$file" "${COPY_ARGS[@]}" 2>/dev/null |
    python3 -c 'import json,sys; d=json.load(sys.stdin); print(json.dumps([i["name"] for i in d.get("unreached", [])]))' 2>/dev/null || echo "?")
  flow=$("$KORVANE" program-flow "$file" "${COPY_ARGS[@]}" 2>/dev/null |
    python3 -c 'import json,sys; d=json.load(sys.stdin); print(json.dumps(d.get("unreachable_nodes", [])))' 2>/dev/null || echo "?")
  if [ "$dead" != "$flow" ]; then
    differ=$((differ + 1))
    echo "differ: $file"
    echo "  dead-code:    $dead"
    echo "  program-flow: $flow"
  fi
done < <(find "$CORPUS" -type f \( -iname '*.cbl' -o -iname '*.cob' \) | sort)
echo "$total programs, $differ disagree"
[ "$differ" -eq 0 ]
