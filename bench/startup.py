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
   the median file), each file's time the median of its --parse-rounds (a
   process the machine held up once does not weigh).
4. With --all-programs DIR (../shared/corpus, say): the same over every
   program under DIR (*.cbl, *.CBL), each without copybook folders as a
   one-file command runs it, also by group (a top folder such as carddemo,
   or the two-letter prefix of a COBOL-85 program), so that small files and
   a group's own code show.
"""
import argparse
import collections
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
    ap.add_argument("--all-programs", metavar="DIR", help="also the first parse of every program under DIR")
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

    first_parses(binaries, label, files, args.parse_rounds, "")
    if args.all_programs:
        top = os.path.abspath(args.all_programs)
        programs = sorted(p for p in glob.glob(os.path.join(top, "**", "*"), recursive=True)
                          if p.lower().endswith(".cbl") and os.path.isfile(p))
        print(f"{len(programs)} programs under {top}, {sum(map(os.path.getsize, programs)) / 1e6:.1f} MB")
        first_parses(binaries, label, programs, args.parse_rounds, top)
    print(f"load average after: {os.getloadavg()}")
    return 0


def group_of(path, top):
    """carddemo (a top folder) or NC, SQ ... (a COBOL-85 program's prefix)."""
    parts = os.path.relpath(path, top).split(os.sep)
    if len(parts) == 1 or (len(parts) == 2 and parts[0] == "cobol85"):
        return os.path.basename(path)[:2].upper()
    return parts[0]


def first_parses(binaries, label, files, rounds, top):
    """`parse --stats` of every file, the binaries in turn; each file's time is
    the median of its rounds. With `top`, also by group."""
    times = {k: collections.defaultdict(list) for k in binaries}
    for _ in range(rounds):
        for path in files:
            for k in binaries:
                out = subprocess.run([k, "parse", "--stats", "--compact", path],
                                     capture_output=True, check=False).stdout
                try:
                    times[k][path].append(json.loads(out)["statistics"]["parse_time_seconds"])
                except (ValueError, KeyError):
                    pass  # no program: nothing to time
    for k in binaries:
        sizes = {p: os.path.getsize(p) for p in times[k]}
        seconds = {p: statistics.median(t) for p, t in times[k].items()}
        speeds = [sizes[p] / seconds[p] for p in seconds]
        print(f"{label[k]} first parse: {sum(sizes.values()) / sum(seconds.values()) / 1e6:5.1f} MB/s"
              f" over all {len(seconds)} files, median file {statistics.median(speeds) / 1e6:5.1f} MB/s")
        if not top:
            continue
        groups = collections.defaultdict(list)
        for p in seconds:
            groups[group_of(p, top)].append(p)
        for name, members in sorted(groups.items(), key=lambda g: -sum(seconds[p] for p in g[1])):
            b = sum(sizes[p] for p in members)
            t = sum(seconds[p] for p in members)
            print(f"    {name:10s} {len(members):3d} files {b / 1e3:7.0f} KB {t * 1e3:7.1f} ms"
                  f" {b / t / 1e6:6.1f} MB/s  {t / len(members) * 1e3:.3f} ms a file")


if __name__ == "__main__":
    sys.exit(main())
