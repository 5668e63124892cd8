#!/usr/bin/env bash
# `korvane batch` speed-up and the parent's peak memory for 1, 2, 4 and 8
# worker processes (or the counts given) over a corpus of at least SIZE_MB MB:
# every corpus program copied as many times as it takes into a temporary
# folder. Every run's document must be byte-identical to the one-worker run.
# The parent's peak resident memory is read from its /proc status (VmHWM)
# while it runs, so the workers' memory is not counted in it. Beside the
# time, the parent's own CPU time and the workers' together (from the ended
# parent's /proc schedstat before it is reaped, then its rusage): they mean
# something even on a busy machine, where the times do not. Each run writes
# a new output file: truncating the last run's would cost the next run a
# write-back at close that a first run does not pay.
# Usage: bench/batch.sh [N ...]   (default 1 2 4 8)
# BUILD_DIR picks the release build directory (default build/release),
# RUNS the repetitions per worker count (default 3; the best run counts),
# SIZE_MB the corpus size (default 20); KORVANE names another korvane binary
# to time instead of building one (an older build, for before/after).
set -euo pipefail
cd "$(dirname "$0")/.."
CORPUS=${CORPUS:-../shared/corpus/carddemo}
BUILD_DIR=${BUILD_DIR:-build/release}
RUNS=${RUNS:-3}
SIZE_MB=${SIZE_MB:-20}
[ -d "$CORPUS" ] || { echo "corpus not found at $CORPUS" >&2; exit 1; }
if [ -n "${KORVANE:-}" ]; then
  korvane=$(realpath "$KORVANE")
else
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" --target korvane >/dev/null
  korvane=$(realpath "$BUILD_DIR/korvane")
fi
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4 8)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t programs < <(find "$CORPUS" -type f -name '*.cbl' | sort)
copy=0
while [ "$(du -sb "$work" | cut -f1)" -lt $((SIZE_MB * 1000000)) ]; do
  copy=$((copy + 1))
  mkdir -p "$work/src/r$copy"
  cp "${programs[@]}" "$work/src/r$copy/"
done
mapfile -t files < <(cd "$work/src" && find . -type f -name '*.cbl' | sort)
bytes=$(cd "$work/src" && cat "${files[@]}" | wc -c)

# Runs one batch; prints "seconds parent_peak_kB status parent_cpu_s workers_cpu_s".
run_batch() {
  local n=$1 out=$2
  rm -f "$out"
  python3 - "$work/src" "$korvane" batch --glob '**/*.cbl' --workers "$n" --compact -o "$out" <<'PY'
import os, subprocess, sys, time
cwd, cmd = sys.argv[1], sys.argv[2:]
start = time.monotonic()
child = subprocess.Popen(cmd, cwd=cwd)
hwm = 0
# Waits for the end without reaping, so the ended process's own figures can
# still be read.
while os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None:
    try:
        with open(f"/proc/{child.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM"):
                    hwm = int(line.split()[1])
    except OSError:
        pass
    time.sleep(0.005)
seconds = time.monotonic() - start
with open(f"/proc/{child.pid}/schedstat") as sched:
    own = int(sched.read().split()[0]) / 1e9
_, status, usage = os.wait4(child.pid, 0)
total = usage.ru_utime + usage.ru_stime
print(f"{seconds:.3f} {hwm} {os.waitstatus_to_exitcode(status)} {own:.3f} {max(total - own, 0):.3f}")
PY
}

echo "batch over ${#files[@]} programs ($copy copies of the corpus), $(awk -v b="$bytes" 'BEGIN { printf "%.2f", b / 1e6 }') MB, best of $RUNS on $(nproc) processors (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
base=""
for n in "${counts[@]}"; do
  best="" peak=0 own="" others=""
  for _ in $(seq "$RUNS"); do
    read -r t kb status cpu_parent cpu_workers < <(run_batch "$n" "$work/out-$n.json")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t own=$cpu_parent others=$cpu_workers
    fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  [ -n "$base" ] || base=$best
  same="identical to the first run"
  cmp -s "$work/out-${counts[0]}.json" "$work/out-$n.json" || same="DIFFERS from the first run"
  awk -v n="$n" -v t="$best" -v b="$bytes" -v base="$base" -v k="$peak" -v s="$status" -v same="$same" \
    -v own="$own" -v others="$others" \
    'BEGIN { printf "workers %2d: %7.3f s, %6.2f MB/s, speed-up %.2fx (%.2f per worker), CPU parent %.3f s + workers %.3f s, parent peak %.1f MB, exit status %d, output %s\n",
             n, t, b / 1e6 / t, base / t, base / t / n, own, others, k / 1024, s, same }'
  [ "$n" = "${counts[0]}" ] || rm -f "$work/out-$n.json"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
