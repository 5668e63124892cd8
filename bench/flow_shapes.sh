#!/usr/bin/env bash
# Times whole korvane runs (seconds, peak memory) on the control-flow shapes
# that used to blow up, in a release build:
#   fan-perform   a paragraph that PERFORMs 4,000 others that each PERFORM it back
#   fan-depending a GO TO DEPENDING ON with 20,000 targets that each GO TO back
#   chain         100,000 paragraphs, each performing the next
# Budgets: recursion-check and health under 2 s and 300 MB on the two fans,
# program-flow under 500 MB on the chain.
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
n = 4000
body = ["       MAIN-PARA.\n           PERFORM HUB\n           STOP RUN.\n       HUB.\n"]
body += [f"           PERFORM P{i}\n" for i in range(n)]
body += ["           .\n"]
body += [f"       P{i}.\n           PERFORM HUB.\n" for i in range(n)]
write("fan-perform", body)
n = 20000
body = ["       HUB.\n           GO TO\n"]
body += [f"               T{i}\n" for i in range(n)]
body += ["               DEPENDING ON WS-A\n           STOP RUN.\n"]
body += [f"       T{i}.\n           GO TO HUB.\n" for i in range(n)]
write("fan-depending", body)
n = 100000
body = [f"       P{i}.\n           PERFORM P{i + 1}.\n" for i in range(n)]
body += [f"       P{n}.\n           STOP RUN.\n"]
write("chain", body)
PY

run() {
  local command="$1" file="$2"
  /usr/bin/time -f "%e %M" -o "$WORK/time" "$KORVANE" "$command" "$WORK/$file.cbl" >/dev/null 2>"$WORK/err" || true
  read -r secs kb < "$WORK/time"
  printf '%-16s %-14s %6.2f s %7.1f MB\n' "$command" "$file" "$secs" "$(echo "$kb / 1024" | bc -l)"
}
for shape in fan-perform fan-depending; do
  run recursion-check "$shape"
  run health "$shape"
  run program-flow "$shape"
done
run program-flow chain
