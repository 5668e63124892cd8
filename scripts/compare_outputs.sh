#!/usr/bin/env bash
# Writes the parse, tokenize, expand and batch outputs of every corpus program
# into a folder, or checks them byte for byte against a folder written
# earlier, so that speed work can prove it changed no output.
# Usage: scripts/compare_outputs.sh KORVANE OUT_DIR [BASELINE_DIR]
# With BASELINE_DIR the outputs go to OUT_DIR and any difference fails.
set -euo pipefail
korvane=$(realpath "$1")
out=$(realpath -m "$2")
baseline=${3:-}
cd "$(dirname "$0")/.."
CORPUS=$(realpath -m "${CORPUS:-../shared/corpus/carddemo}")
[ -d "$CORPUS" ] || { echo "corpus not found at $CORPUS; skipped" >&2; exit 0; }
copy_args=()
while IFS= read -r d; do copy_args+=(--copybook-path "$d"); done < <(find "$CORPUS" -type d \( -name 'cpy*' -o -name copybooks \) | sort)
copy_args+=(--copybook-path "$PWD/tests/fixtures/cli/system-copybooks")
rm -rf "$out" && mkdir -p "$out"
mapfile -t files < <(cd "$CORPUS" && find . -type f -iname '*.cbl' | sort)
run() {  # name, then the command; keeps stdout, stderr and exit status
  local name=$1
  shift
  local status=0
  "$@" >"$out/$name.out" 2>"$out/$name.err" || status=$?
  echo "$status" >"$out/$name.status"
}
for f in "${files[@]}"; do
  key=$(echo "${f#./}" | tr '/' '_')
  run "$key.tokenize" "$korvane" tokenize "$CORPUS/$f"
  run "$key.tokenize-compact" "$korvane" tokenize --compact "$CORPUS/$f"
  run "$key.parse" "$korvane" parse "$CORPUS/$f" "${copy_args[@]}"
  run "$key.parse-compact" "$korvane" parse --compact --errors "$CORPUS/$f" "${copy_args[@]}"
  run "$key.expand" "$korvane" expand "$CORPUS/$f" "${copy_args[@]}"
  # the expansion reports its own duration: the only byte allowed to vary
  sed -i -E 's/"parse_time_ms": [-+.0-9eE]+/"parse_time_ms": 0/' "$out/$key.expand.out"
done
(cd "$CORPUS" && run batch-1 "$korvane" batch --glob '**/*.cbl' --workers 1 --errors)
(cd "$CORPUS" && run batch-3 "$korvane" batch --glob '**/*.cbl' --workers 3 --errors)
(cd "$CORPUS" && run batch-compact "$korvane" batch --glob '**/*.cbl' --workers 2 --compact)
echo "$(find "$out" -type f | wc -l) output files in $out"
if [ -n "$baseline" ]; then
  if ! diff -r -q "$baseline" "$out"; then
    echo "outputs differ from $baseline" >&2
    exit 1
  fi
  echo "byte-identical to $baseline"
fi
