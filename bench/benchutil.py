"""Timing helpers shared by the Python benchmark scripts (run them as
`python3 bench/<script>.py`, so this folder is on sys.path)."""

import os
import sys
import time

import tessaryn


def timed(fn, runs=5, budget=5.0, clock=time.perf_counter):
    """(fastest time, last result) of up to `runs` calls of fn, stopping early
    once the calls together took more than `budget` seconds of `clock`."""
    times = []
    out = None
    for _ in range(runs):
        t = clock()
        out = fn()
        times.append(clock() - t)
        if sum(times) > budget:
            break
    return min(times), out


def best(fn, runs=5, budget=5.0, clock=time.perf_counter):
    """The fastest time of `timed`."""
    return timed(fn, runs, budget, clock)[0]


def bench_program(name):
    """build/bench/<name> beside the module's build/python."""
    build = os.path.dirname(os.path.dirname(os.path.abspath(tessaryn.__file__)))
    path = os.path.join(build, "bench", name)
    if not os.path.exists(path):
        sys.exit(f"{path} not found: build the {name} target first")
    return path
