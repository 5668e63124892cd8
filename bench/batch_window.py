#!/usr/bin/env python3
"""Simulates the batch parser's scheduling over a folder of programs, taking
each file's cost as its size: files handed out in input order, at most K past
the first file not yet written, on W workers, each holding up to Q files (the
one it works on and the ones queued behind it; one per worker near the end).
A worker with nothing queued waits LATENCY (a fraction of the mean file's
cost) for the parent to answer its result before it can start the next file;
JITTER stretches each file's cost by a random factor up to 1 + JITTER, as a
busy machine does. Prints the efficiency (ideal time total/W over the
simulated time) for several windows beside the largest-first order, which
needs no window but holds results until the end.
Usage: bench/batch_window.py FOLDER [QUEUE [LATENCY [JITTER]]]
(the *.cbl files under FOLDER, sorted; defaults 1, 0 and 0)"""
import heapq
import pathlib
import random
import sys

files = sorted(str(p) for p in pathlib.Path(sys.argv[1]).glob("**/*.cbl"))
queue = int(sys.argv[2]) if len(sys.argv) > 2 else 1
latency = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
jitter = float(sys.argv[4]) if len(sys.argv) > 4 else 0.0
sizes = [pathlib.Path(f).stat().st_size for f in files]
total = sum(sizes)
mean = total / len(sizes)


def costs(seed):
    rng = random.Random(seed)
    return [s * (1 + jitter * rng.random()) for s in sizes]


def windowed(workers, window, cost):
    n = len(cost)
    done = [False] * n
    queues = [[] for _ in range(workers)]  # files handed to each worker, in order
    free_at = [0.0] * workers  # when each worker can start its next queued file
    running = []  # (finish time, worker, file)
    now, next_out, next_task = 0.0, 0, 0

    def hand_out():
        nonlocal next_task
        changed = True
        while changed:
            changed = False
            limit = queue if n - next_task > 2 * workers else 1
            # idle workers first, then the queues
            for w in sorted(range(workers), key=lambda w: len(queues[w])):
                if next_task < n and next_task < next_out + window and len(queues[w]) < limit:
                    idle = not queues[w]
                    queues[w].append(next_task)
                    next_task += 1
                    changed = True
                    if idle:
                        start = max(now, free_at[w])
                        heapq.heappush(running, (start + cost[queues[w][0]], w, queues[w][0]))

    hand_out()
    while next_out < n:
        now, w, i = heapq.heappop(running)
        done[i] = True
        queues[w].pop(0)
        # the next queued file starts at once; an empty queue waits on the parent
        free_at[w] = now + (0.0 if queues[w] else latency * mean)
        if queues[w]:
            heapq.heappush(running, (now + cost[queues[w][0]], w, queues[w][0]))
        while next_out < n and done[next_out]:
            next_out += 1
        hand_out()
    return now


def largest_first(workers, cost):
    free = [0.0] * workers
    for c in sorted(cost, reverse=True):
        heapq.heappush(free, heapq.heappop(free) + c)
    return max(free)


print(f"{len(sizes)} files, largest {max(sizes) / mean:.1f}x the mean; "
      f"queue {queue}, latency {latency}, jitter {jitter}")
seeds = range(5) if jitter else range(1)
for workers in (2, 4, 8):
    ideal = [sum(costs(s)) / workers for s in seeds]
    lf = sum(i / largest_first(workers, costs(s)) for i, s in zip(ideal, seeds)) / len(seeds)
    row = [f"workers {workers}: largest-first {lf:.3f}"]
    for k in (1, 2, 4, 6, 8, 16):
        e = sum(i / windowed(workers, k * workers, costs(s)) for i, s in zip(ideal, seeds)) / len(seeds)
        row.append(f"window {k}x {e:.3f}")
    print(", ".join(row))
