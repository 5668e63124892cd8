#!/usr/bin/env python3
"""Simulates the batch parser's scheduling over a folder of programs, taking
each file's cost as its size: files handed out in input order, at most K past
the first file not yet written, on W workers. Prints the efficiency (ideal
time total/W over the simulated time) for several windows beside the
largest-first order, which needs no window but holds results until the end.
Usage: bench/batch_window.py FOLDER  (the *.cbl files under it, sorted)"""
import heapq
import pathlib
import sys

files = sorted(str(p) for p in pathlib.Path(sys.argv[1]).glob("**/*.cbl"))
sizes = [pathlib.Path(f).stat().st_size for f in files]
total = sum(sizes)


def windowed(workers, window):
    done = [False] * len(sizes)
    running = []  # (finish time, file)
    idle, now, next_out, next_task = workers, 0.0, 0, 0
    while next_out < len(sizes):
        while idle and next_task < len(sizes) and next_task < next_out + window:
            heapq.heappush(running, (now + sizes[next_task], next_task))
            next_task += 1
            idle -= 1
        now, i = heapq.heappop(running)
        done[i] = True
        idle += 1
        while next_out < len(sizes) and done[next_out]:
            next_out += 1
    return now


def largest_first(workers):
    free = [0.0] * workers
    for size in sorted(sizes, reverse=True):
        heapq.heappush(free, heapq.heappop(free) + size)
    return max(free)


print(f"{len(sizes)} files, largest {max(sizes) / (total / len(sizes)):.1f}x the mean")
for workers in (2, 4, 8):
    ideal = total / workers
    row = [f"workers {workers}: largest-first {ideal / largest_first(workers):.3f}"]
    for k in (1, 2, 4, 8, 16):
        row.append(f"window {k}x {ideal / windowed(workers, k * workers):.3f}")
    print(", ".join(row))
