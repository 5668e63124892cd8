#!/usr/bin/env bash
# Times whole korvane runs (seconds, peak memory) on the control-flow shapes
# that used to blow up, each at two sizes, in a release build:
#   fan-perform   a paragraph that PERFORMs N others that each PERFORM it back
#                 (N = 4,000 and 16,000)
#   fan-depending a GO TO DEPENDING ON with N targets that each GO TO back
#                 (N = 20,000 and 80,000): a wide GO TO network
#   chain         N paragraphs, each performing the next (N = 25,000 and
#                 100,000): a deep PERFORM chain
# recursion-check, health, program-flow and its DOT chart on each. Four
# times the size should cost about four times the time: the last column
# is the ratio of the larger run's time to the smaller's, and a ratio above
# 8 is flagged as super-linear. Budgets at the larger size: every command
# under 2 s and 500 MB.
#
#   bench/flow_shapes.sh [KORVANE]      default build/release/korvane
set -euo pipefail
cd "$(dirname "$0")/.."
KORVANE="${1:-build/release/korvane}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK" <<'PY'
import sys
out = sys.argv[1]
head = ("       IDENTIFICATION DIVISION.\n       PROGRAM-ID. SHAPE.\n"
        "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
        "       01 WS-A PIC 9(5).\n       PROCEDURE DIVISION.\n")
def write(name, body):
    with open(f"{out}/{name}.cbl", "w") as f:
        f.write(head + "".join(body))
for tag, n in (("small", 4000), ("large", 16000)):
    body = ["       MAIN-PARA.\n           PERFORM HUB\n           STOP RUN.\n       HUB.\n"]
    body += [f"           PERFORM P{i}\n" for i in range(n)]
    body += ["           .\n"]
    body += [f"       P{i}.\n           PERFORM HUB.\n" for i in range(n)]
    write(f"fan-perform-{tag}", body)
for tag, n in (("small", 20000), ("large", 80000)):
    body = ["       HUB.\n           GO TO\n"]
    body += [f"               T{i}\n" for i in range(n)]
    body += ["               DEPENDING ON WS-A\n           STOP RUN.\n"]
    body += [f"       T{i}.\n           GO TO HUB.\n" for i in range(n)]
    write(f"fan-depending-{tag}", body)
for tag, n in (("small", 25000), ("large", 100000)):
    body = [f"       P{i}.\n           PERFORM P{i + 1}.\n" for i in range(n)]
    body += [f"       P{n}.\n           STOP RUN.\n"]
    write(f"chain-{tag}", body)
PY

measure() {  # command words..., file; prints "seconds kilobytes"
  local file="${*: -1}"
  /usr/bin/time -f "%e %M" -o "$WORK/time" "$KORVANE" "${@:1:$#-1}" "$WORK/$file.cbl" \
    >/dev/null 2>"$WORK/err" || true
  cat "$WORK/time"
}
printf '%-26s %-14s %10s %10s %10s %10s %6s\n' command shape "small s" "small MB" "large s" \
  "large MB" ratio
for shape in fan-perform fan-depending chain; do
  for command in "recursion-check" "health" "program-flow" "program-flow --format dot"; do
    # shellcheck disable=SC2086
    read -r s1 k1 <<<"$(measure $command "$shape-small")"
    # shellcheck disable=SC2086
    read -r s2 k2 <<<"$(measure $command "$shape-large")"
    ratio=$(echo "if ($s1 > 0) $s2 / $s1 else 0" | bc -l)
    flag=""
    if (($(echo "$s1 >= 0.05 && $ratio > 8" | bc -l))); then flag="  super-linear"; fi
    printf '%-26s %-14s %10.2f %10.1f %10.2f %10.1f %6.1f%s\n' "$command" "$shape" "$s1" \
      "$(echo "$k1 / 1024" | bc -l)" "$s2" "$(echo "$k2 / 1024" | bc -l)" "$ratio" "$flag"
  done
done
