#!/usr/bin/env bash
# Whole-process throughput and peak memory of `korvane tokenize` and
# `korvane parse` over generated programs of 1, 4 and 16 MB (bench/gen_program.py),
# the peak of `korvane parse` on statement-dense programs of 16 MB
# (bench/gen_program.py --dense) against 10 times their size plus 50 MB,
# and over every corpus program, then `cobc -fsyntax-only` against
# `korvane parse` on the corpus programs cobc accepts. The machine's load
# average is printed with the figures: they are only as good as it is quiet.
# Usage: bench/frontend.sh  (BUILD_DIR: release build, default build/release;
# ROUNDS: rounds of the cobc comparison, default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
CORPUS=${CORPUS:-../shared/corpus/carddemo}
BUILD_DIR=${BUILD_DIR:-build/release}
[ -d "$CORPUS" ] || { echo "corpus not found at $CORPUS" >&2; exit 1; }
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target korvane >/dev/null
korvane=$(realpath "$BUILD_DIR/korvane")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "generated programs (load average: $(load))"
declare -A secs_of bytes_of
for mb in 1 4 16; do
  python3 bench/gen_program.py "$mb" "$work/gen$mb.cbl" "$CORPUS"
  bytes=$(wc -c <"$work/gen$mb.cbl")
  for cmd in tokenize parse; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$korvane" "$cmd" "$work/gen$mb.cbl" -o "$work/out.json"
    read -r secs kb <"$work/time"
    secs_of[$cmd$mb]=$secs
    bytes_of[$mb]=$bytes
    awk -v c="$cmd" -v mb="$mb" -v b="$bytes" -v t="$secs" -v k="$kb" -v o="$(wc -c <"$work/out.json")" \
      'BEGIN { printf "%-8s %2d MB: %6.2f s, %6.1f MB/s, peak %7.1f MB (%.1fx source), output %.1f MB\n",
               c, mb, t, b / 1e6 / (t > 0 ? t : 0.01), k / 1024, k * 1024 / b, o / 1e6 }'
  done
done

# Statement-dense programs (one short statement a line, many paragraphs):
# the shape whose parse holds the most per byte. Peak memory of the whole
# process may be at most 10 times the source plus 50 MB.
echo "statement-dense programs (load average: $(load))"
for shape in move-add mixed; do
  python3 bench/gen_program.py --dense "$shape" 16 "$work/dense.cbl"
  bytes=$(wc -c <"$work/dense.cbl")
  /usr/bin/time -f "%e %M" -o "$work/time" "$korvane" parse "$work/dense.cbl" -o "$work/out.json"
  read -r secs kb <"$work/time"
  awk -v s="$shape" -v b="$bytes" -v t="$secs" -v k="$kb" \
    'BEGIN { limit = 10 * b / 1048576 + 50; printf "parse    %-8s 16 MB: %6.2f s, peak %7.1f MB (%.1fx source; at most %.1f MB: %s)\n",
             s, t, k / 1024, k * 1024 / b, limit, k / 1024 <= limit ? "met" : "NOT met" }'
done

# Linear growth: 16 MB may cost at most 17 times 1 MB (per byte, as the
# generated programs are only about those sizes; process start included).
for cmd in tokenize parse; do
  awk -v c="$cmd" -v a="${secs_of[${cmd}1]}" -v b="${secs_of[${cmd}16]}" \
    -v x="${bytes_of[1]}" -v y="${bytes_of[16]}" \
    'BEGIN { r = 16 * (b / y) / ((a > 0 ? a : 0.01) / x); printf "%-8s 16 MB costs %.1fx 1 MB (%s)\n", c, r, r <= 17 ? "linear" : "NOT linear: over 17x" }'
done

mapfile -t files < <(find "$CORPUS" -type f -name '*.cbl' | sort)
bytes=$(cat "${files[@]}" | wc -c)
echo "corpus: ${#files[@]} programs, $(awk -v b="$bytes" 'BEGIN { printf "%.2f", b / 1e6 }') MB, one process per file (load average: $(load))"
for cmd in tokenize parse; do
  start=$(date +%s.%N)
  for f in "${files[@]}"; do "$korvane" "$cmd" --compact "$f" >/dev/null 2>&1 || true; done
  end=$(date +%s.%N)
  awk -v c="$cmd" -v s="$start" -v e="$end" -v b="$bytes" \
    'BEGIN { printf "%-8s %.3f s, %.2f MB/s\n", c, e - s, b / 1e6 / (e - s) }'
done

command -v cobc >/dev/null || { echo "cobc not installed (Debian package gnucobol3): comparison skipped"; exit 0; }
copy_args=()
cobc_args=()
while IFS= read -r d; do
  copy_args+=(--copybook-path "$d")
  cobc_args+=(-I "$d")
done < <(find "$CORPUS" -type d -name 'cpy*' | sort)
accepted=()
for f in "${files[@]}"; do
  if cobc -fsyntax-only "${cobc_args[@]}" "$f" >/dev/null 2>&1; then accepted+=("$f"); fi
done
echo "cobc -fsyntax-only accepts ${#accepted[@]} of ${#files[@]} programs (load average: $(load))"
[ ${#accepted[@]} -gt 0 ] || exit 0
time_all() {
  local start end
  start=$(date +%s.%N)
  for f in "${accepted[@]}"; do "$@" "$f" >/dev/null 2>&1 || true; done
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
# Rounds of cobc then korvane, side by side: on a shared machine one round
# can catch a busy moment, so the ratio is given for the median round and
# for the fastest run of each.
rounds=${ROUNDS:-5}
ratios=() t_cobc=() t_korvane=()
for ((r = 0; r < rounds; r++)); do
  a=$(time_all cobc -fsyntax-only "${cobc_args[@]}")
  b=$(time_all "$korvane" parse --compact "${copy_args[@]}")
  t_cobc+=("$a") t_korvane+=("$b")
  ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
fastest() { printf '%s\n' "$@" | sort -g | head -1; }
echo "cobc ${t_cobc[*]} s; korvane parse ${t_korvane[*]} s (load average: $(load))"
awk -v m="$(median "${ratios[@]}")" -v a="$(fastest "${t_cobc[@]}")" -v b="$(fastest "${t_korvane[@]}")" -v n="$rounds" \
  'BEGIN { printf "korvane is %.2fx cobc in the median of %d rounds, %.2fx fastest against fastest\n", m, n, a / b }'
