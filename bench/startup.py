#!/usr/bin/env python3
"""Whole-process start-up figures, each command run in turn so that a load on
the machine falls on all of them alike.

    bench/startup.py [--korvane build/release/korvane ...] [--rounds N] [--corpus DIR]

With --korvane given more than once (an older build and this one, say),
every binary runs in the same turns, so that they meet the same load.

1. `korvane --help` and `korvane --version` against an empty static-pie
   program (compiled here with the C compiler): CPU time (user + system, from
   wait4) and minor page faults per run.
2. `korvane parse` against `cobc -std=ibm -fsyntax-only` over the COBOL-85
   nucleus programs (NC*.CBL) that cobc accepts, one process per file, the
   two run in turn for every file: wall time, CPU time and faults in all,
   and the ratio.
3. The first parse of a fresh process: `korvane parse --stats` of every NC
   program, MB/s by the statistics' parse time (all bytes over all time, and
   the median file).
"""
import argparse
import glob
import json
import statistics
import os
import shutil
import subprocess
import sys
import tempfile
import time


def run(argv, devnull):
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
        (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status, ru = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    return wall, ru.ru_utime + ru.ru_stime, ru.ru_minflt, os.waitstatus_to_exitcode(status)


def empty_program(folder):
    src = os.path.join(folder, "empty.c")
    exe = os.path.join(folder, "empty")
    with open(src, "w") as f:
        f.write("int main(void) { return 0; }\n")
    cc = shutil.which("cc") or shutil.which("gcc")
    subprocess.run([cc, "-O2", "-static-pie", src, "-o", exe], check=True)
    return exe


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument("--korvane", action="append", help="a korvane binary (repeatable)")
    ap.add_argument("--rounds", type=int, default=300)
    ap.add_argument("--corpus", default=os.path.join(root, "../shared/corpus/cobol85"))
    ap.add_argument("--parse-rounds", type=int, default=3)
    args = ap.parse_args()
    binaries = [os.path.abspath(k) for k in (args.korvane or [os.path.join(root, "build/release/korvane")])]
    # "korvane" for a single binary, else its path.
    label = {k: ("korvane" if len(binaries) == 1 else k) for k in binaries}
    print(f"load average before: {os.getloadavg()}")
    with tempfile.TemporaryDirectory() as tmp:
        empty = empty_program(tmp)
        commands = {"empty static-pie": [empty]}
        for k in binaries:
            commands[f"{label[k]} --help"] = [k, "--help"]
            commands[f"{label[k]} --version"] = [k, "--version"]
        sums = {k: [0.0, 0.0] for k in commands}
        for _ in range(args.rounds):
            for name, argv in commands.items():
                _, cpu, faults, _ = run(argv, None)
                sums[name][0] += cpu
                sums[name][1] += faults
        for name, (cpu, faults) in sums.items():
            print(f"{name:20s} CPU {cpu / args.rounds * 1e3:6.3f} ms  faults {faults / args.rounds:6.1f}"
                  f"  ({cpu / sums['empty static-pie'][0]:.2f}x the empty program)")

    cobc = shutil.which("cobc")
    files = sorted(glob.glob(os.path.join(args.corpus, "NC*.CBL")))
    if not cobc or not files:
        print("cobc or the NC programs are missing: parse comparison skipped")
        return 0
    # Only the programs cobc accepts: one it refuses ends early and would
    # flatter it.
    accepted = [f for f in files if subprocess.run([cobc, "-std=ibm", "-fsyntax-only", f],
                                                   capture_output=True).returncode == 0]
    print(f"cobc -std=ibm -fsyntax-only accepts {len(accepted)} of {len(files)} NC programs")
    parses = {f"{label[k]} parse": [k, "parse"] for k in binaries}
    totals = {name: [0.0, 0.0, 0] for name in list(parses) + ["cobc -fsyntax-only"]}
    for _ in range(args.parse_rounds):
        for path in accepted:
            runs = [(name, argv + [path]) for name, argv in parses.items()]
            runs.append(("cobc -fsyntax-only", [cobc, "-std=ibm", "-fsyntax-only", path]))
            for name, argv in runs:
                wall, cpu, faults, _ = run(argv, None)
                t = totals[name]
                t[0] += wall
                t[1] += cpu
                t[2] += faults
    n = args.parse_rounds * len(accepted)
    for name, (wall, cpu, faults) in totals.items():
        print(f"{name:20s} {len(accepted)} files: wall {wall / n * 1e3:7.2f} ms  CPU {cpu / n * 1e3:7.2f} ms"
              f"  faults {faults / n:7.1f} per file")
    c = totals["cobc -fsyntax-only"]
    for name in parses:
        k = totals[name]
        print(f"cobc / {name}: wall {c[0] / k[0]:.2f}x  CPU {c[1] / k[1]:.2f}x")

    speeds = {k: ([], [0, 0.0]) for k in binaries}
    for _ in range(args.parse_rounds):
        for path in files:
            size = os.path.getsize(path)
            for k in binaries:
                out = subprocess.run([k, "parse", "--stats", "--compact", path],
                                     capture_output=True, check=False).stdout
                seconds = json.loads(out)["statistics"]["parse_time_seconds"]
                per_file, total = speeds[k]
                per_file.append(size / seconds)
                total[0] += size
                total[1] += seconds
    for k, (per_file, (size, seconds)) in speeds.items():
        print(f"{label[k]} first parse: {size / seconds / 1e6:5.1f} MB/s over all files, median file"
              f" {statistics.median(per_file) / 1e6:5.1f} MB/s")
    print(f"load average after: {os.getloadavg()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
